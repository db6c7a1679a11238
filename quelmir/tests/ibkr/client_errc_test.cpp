/*
 * Checks that the client's own failures and the broker's numbers work as std::error_code values.
 * Each listed ClientErrc must convert to a failing code with its own message, broker numbers must
 * stay in a separate category, and Error must carry a code along with its text.
 */
#include "quelmir/ibkr/client_errc.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "quelmir/result.hpp"

namespace quelmir::ibkr {
namespace {

// Kept by hand: a new ClientErrc is tested only once it is added here.
constexpr ClientErrc kAll[] = {
    ClientErrc::cannot_resolve,     ClientErrc::cannot_connect,  ClientErrc::handshake_closed,
    ClientErrc::handshake_broken,   ClientErrc::timed_out,       ClientErrc::gateway_too_old,
    ClientErrc::client_id_in_use,   ClientErrc::connection_lost, ClientErrc::closed_by_gateway,
    ClientErrc::link_dead,          ClientErrc::broken_frame,    ClientErrc::not_connected,
    ClientErrc::no_such_instrument,
};

TEST(ClientErrc, EachHasItsOwnPlainMessage) {
  std::set<std::string> messages;
  for (auto errc : kAll) {
    const std::error_code ec = errc;  // through is_error_code_enum
    SCOPED_TRACE(ec.value());
    EXPECT_TRUE(ec) << "a failure must not read as success";
    EXPECT_STREQ(ec.category().name(), "quelmir.ibkr");
    EXPECT_EQ(ec, errc);
    EXPECT_EQ(ec.message().find("unknown"), std::string::npos) << ec.message();
    messages.insert(ec.message());
  }
  // The set drops duplicates, so two values sharing a message would leave fewer than the 13
  // entries of kAll.
  EXPECT_EQ(messages.size(), std::size(kAll));
}

TEST(BrokerErrorCode, KeepsTheBrokersNumberApartFromOurs) {
  const auto ec = broker_error_code(354);
  EXPECT_STREQ(ec.category().name(), "ibkr.broker");
  EXPECT_EQ(ec.value(), 354);
  EXPECT_EQ(ec.message(), "broker error 354");
  // Same number, different meaning: ClientErrc 2 is cannot_connect.
  EXPECT_NE(broker_error_code(2), make_error_code(ClientErrc::cannot_connect));
  EXPECT_EQ(broker_error_code(2), broker_error_code(2));
}

TEST(Error, CarriesACodeBesideItsText) {
  const Error plain{"text only"};
  EXPECT_FALSE(plain.code);
  const Error coded{"gone", ClientErrc::link_dead};
  EXPECT_EQ(coded.code, ClientErrc::link_dead);
  // Equality covers the code: the same text with no code, or another one, is a different Error.
  EXPECT_NE(coded, (Error{"gone"}));
  EXPECT_NE(coded, (Error{"gone", ClientErrc::connection_lost}));
}

}  // namespace
}  // namespace quelmir::ibkr
