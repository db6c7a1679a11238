#pragma once

#include <string>
#include <vector>

#include "book_walk.hpp"

namespace quelmir::sim {

// What a subscription of `rows` rows a side sees of a deeper book: its first rows, kept as the
// broker keeps them. A quote that enters them pushes the last one out with a delete; one that
// leaves them pulls the next one in with an insert at the end.

// The venues whose rows a subscription does not see, for want of the permission for them.
using HiddenVenues = std::vector<std::string>;

// The subscription's rows as it starts: inserts, each at the end of its side so far.
std::vector<DepthChange> opening_view(const BookWalk& book, int rows,
                                      const HiddenVenues& hidden = {});

// The changes a subscription sees for `change`, given its side of the book after it.
std::vector<DepthChange> view_of_change(const DepthChange& change,
                                        const std::vector<DepthRow>& side_after, int rows);
// The same for a subscription that sees none of the rows of `hidden` venues: the change at its
// position among the rows it sees, or nothing for a row it does not see.
std::vector<DepthChange> view_of_change(const DepthChange& change,
                                        const std::vector<DepthRow>& side_after, int rows,
                                        const HiddenVenues& hidden);

}  // namespace quelmir::sim
