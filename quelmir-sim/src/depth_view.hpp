#pragma once

#include <vector>

#include "book_walk.hpp"

namespace quelmir::sim {

// What a subscription of `rows` rows a side sees of a deeper book: its first rows, kept as the
// broker keeps them. A quote that enters them pushes the last one out with a delete; one that
// leaves them pulls the next one in with an insert at the end.

// The subscription's rows as it starts: inserts, each at the end of its side so far.
std::vector<DepthChange> opening_view(const BookWalk& book, int rows);

// The changes a subscription sees for `change`, given its side of the book after it.
std::vector<DepthChange> view_of_change(const DepthChange& change,
                                        const std::vector<DepthRow>& side_after, int rows);

}  // namespace quelmir::sim
