#pragma once

// The TWS API text protocol (server versions 164..200) as pure functions over bytes: framing,
// handshake, the requests a client sends and the messages a server sends, in both roles.
#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/codec/contract_details.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/message_ids.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/codec/versions.hpp"
