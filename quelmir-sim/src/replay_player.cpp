/*
 * Answers one client from an indexed recording. The hello must come first; each later frame is
 * decoded and dispatched to an on_request() overload, and data requests end in play(), which picks
 * a recorded stream and queues it in playing_. Its frames reach output_ only through play_due(),
 * while direct answers are appended at once. The caller drains both with take_output() and learns
 * from next_due() when to call again.
 */
#include "replay_player.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "error_texts.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/simulator_notice.hpp"

namespace quelmir::sim {

namespace codec = ibkr::codec;

namespace {

// A recorded market is no more the broker's live one than a made-up one: the client is told
// before the recorded start-up.
constexpr std::string_view kReplayNotice =
    "Simulated gateway (quelmir-sim replaying a recording): the market data is not live";

// Wall-clock time, for stamps the client reads; the playing itself is timed by the steady clock
// values passed in as `now`.
std::int64_t unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The index is held by reference and must outlive the player. The play counts are sized from it
// once, so its streams must not change in number.
ReplayPlayer::ReplayPlayer(const RecordingIndex& index, double speed)
    : index_(index), speed_(speed), plays_of_stream_(index.streams.size(), 0) {}

Result<void> ReplayPlayer::on_client_frame(std::string_view payload, Clock::time_point now) {
  const int version = index_.header.server_version;
  if (!greeted_) {
    const auto hello = codec::decode_client_hello(payload);
    if (!hello) return hello.error();
    // The recorded version is both ends of the accepted range, since all frames here are read and
    // written in that version. A client offering only lower or only higher ones is turned down.
    if (!codec::negotiate_version(*hello, version, version)) {
      return Error{fmt::format("the client offers v{}..{}, the recording speaks v{}",
                               hello->min_version, hello->max_version, version)};
    }
    greeted_ = true;
    output_ += codec::encode_server_hello({version, index_.header.connection_time});
    return {};
  }
  const auto request = codec::decode_client_request(payload, version);
  if (!request) return request.error();
  std::visit([&](const auto& r) { on_request(r, now); }, *request);
  return {};
}

void ReplayPlayer::on_request(const codec::StartApi& /*request*/, Clock::time_point /*now*/) {
  // A repeated StartApi is ignored, so the start-up frames go out once.
  if (started_api_) return;
  started_api_ = true;
  output_ += codec::encode_server_message(
      codec::ErrorMessage{-1, codec::kSimulatorNoticeCode, std::string(kReplayNotice), "",
                          unix_millis()},
      index_.header.server_version);
  for (const auto& payload : index_.startup) codec::append_frame(output_, payload);
}

void ReplayPlayer::on_request(const codec::ReqContractData& request, Clock::time_point now) {
  play(StreamKind::contract, recorded_name(request.contract), request.req_id, now);
}

void ReplayPlayer::on_request(const codec::ReqMktDepth& request, Clock::time_point now) {
  play(StreamKind::depth, recorded_name(request.contract), request.req_id, now);
}

void ReplayPlayer::on_request(const codec::CancelMktDepth& request, Clock::time_point /*now*/) {
  stop(StreamKind::depth, request.req_id);
}

void ReplayPlayer::on_request(const codec::ReqTickByTickData& request, Clock::time_point now) {
  play(StreamKind::ticks, recorded_name(request.contract), request.req_id, now);
}

void ReplayPlayer::on_request(const codec::CancelTickByTickData& request,
                              Clock::time_point /*now*/) {
  stop(StreamKind::ticks, request.req_id);
}

void ReplayPlayer::on_request(const codec::ReqCurrentTime& /*request*/, Clock::time_point /*now*/) {
  // A keep-alive probe: it wants an answer now, not the recorded one.
  output_ += codec::encode_server_message(codec::CurrentTime{unix_millis() / 1000},
                                          index_.header.server_version);
}

void ReplayPlayer::on_request(const codec::ReqMktData& request, Clock::time_point now) {
  play(StreamKind::quotes, recorded_name(request.contract), request.req_id, now);
}

void ReplayPlayer::on_request(const codec::CancelMktData& request, Clock::time_point /*now*/) {
  stop(StreamKind::quotes, request.req_id);
}

// The recorded quote lines already carry the data type they were served with.
void ReplayPlayer::on_request(const codec::ReqMarketDataType& /*request*/,
                              Clock::time_point /*now*/) {}

// Dropped without an answer; on_client_frame() still reports success, so the connection goes on.
void ReplayPlayer::on_request(const codec::UnknownRequest& /*request*/, Clock::time_point /*now*/) {
}

void ReplayPlayer::play(StreamKind kind, const std::string& symbol, std::int32_t req_id,
                        Clock::time_point now) {
  const auto recorded = index_.by_request.find({kind, symbol});
  if (recorded == index_.by_request.end()) {
    // Looks across all kinds: if the recording holds only depth for SPY, a tick request for SPY
    // gets no answer, while one for a name it lacks gets error 200.
    const bool symbol_known = std::any_of(index_.streams.begin(), index_.streams.end(),
                                          [&](const auto& s) { return s.symbol == symbol; });
    // A symbol the recording holds but never streamed this way just stays quiet.
    if (!symbol_known) {
      output_ += codec::encode_server_message(
          codec::ErrorMessage{req_id, 200, error_text(200), "", unix_millis()},
          index_.header.server_version);
    }
    return;
  }
  const auto& candidates = recorded->second;
  // Candidates are in recorded order. With streams 0 and 3 under one key, the first request plays
  // 0, the second 3, and a third plays 3 again. The list is never empty, as index_recording() adds
  // a stream to each key it makes.
  const auto unplayed = std::find_if(candidates.begin(), candidates.end(),
                                     [&](std::size_t s) { return plays_of_stream_[s] == 0; });
  const auto stream = unplayed != candidates.end() ? *unplayed : candidates.back();
  ++plays_of_stream_[stream];
  // A stream without frames counts as played but is not queued: due() and play_due() read
  // frames[next] unchecked, so each entry must have a frame left.
  if (!index_.streams[stream].frames.empty()) playing_.push_back({req_id, stream, 0, now});
}

// The kind must match as well as the id, so a depth cancel leaves a tick stream with the same id
// playing. Frames already in output_ still go out.
void ReplayPlayer::stop(StreamKind kind, std::int32_t req_id) {
  std::erase_if(playing_, [&](const Playing& p) {
    return p.req_id == req_id && index_.streams[p.stream].kind == kind;
  });
}

ReplayPlayer::Clock::time_point ReplayPlayer::due(const Playing& playing) const {
  // At speed 0 each frame is due at the request itself, and the division below is never reached.
  if (speed_ <= 0) return playing.requested;
  const auto& stream = index_.streams[playing.stream];
  // Measured from the request, not the previous frame, so late calls don't add up. A request
  // recorded at 2 s and its frame at 5 s, at speed 2, make the frame due 1.5 s after the client's
  // request.
  const auto offset_us = stream.frames[playing.next].time_us - stream.request_us;
  return playing.requested + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double, std::micro>(offset_us / speed_));
}

void ReplayPlayer::play_due(Clock::time_point now, std::size_t max_bytes) {
  // The limit is checked before each frame, so the last one may overshoot it. Bytes not yet taken
  // count too: without take_output() in between, a full buffer lets nothing more through.
  while (output_.size() < max_bytes && !playing_.empty()) {
    // Earliest first; on a tie, the stream asked for first, as the recording had them.
    const auto earliest =
        std::min_element(playing_.begin(), playing_.end(),
                         [&](const Playing& a, const Playing& b) { return due(a) < due(b); });
    if (due(*earliest) > now) break;
    // A copy, because the index is shared and const while the id is rewritten for this client.
    auto message = index_.streams[earliest->stream].frames[earliest->next].message;
    set_request_id(message, earliest->req_id);
    output_ += codec::encode_server_message(message, index_.header.server_version);
    // Erasing invalidates the iterator, so the next round searches afresh. It also keeps the
    // remaining entries in request order, which the tie rule relies on.
    if (++earliest->next >= index_.streams[earliest->stream].frames.size()) {
      playing_.erase(earliest);
    }
  }
}

std::string ReplayPlayer::take_output() {
  std::string out;
  out.swap(output_);
  return out;
}

// The result can lie in the past when play_due() stopped at its byte limit; those frames are still
// waiting.
ReplayPlayer::Clock::time_point ReplayPlayer::next_due() const {
  auto next = Clock::time_point::max();
  for (const auto& playing : playing_) next = std::min(next, due(playing));
  return next;
}

}  // namespace quelmir::sim
