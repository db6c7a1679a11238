/*
 * Flattens the frames of every stream into one list, sorts it by receive time and turns each depth
 * or trade message into a line of text. Frames that hold another kind of message take part in the
 * sort but add no line. Both tables come back in memory, header line first, and the index is only
 * read.
 */
#include "csv_export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace quelmir::sim {

namespace codec = ibkr::codec;

namespace {

// Quoted only when it must be, as RFC 4180 has it.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // A quote inside a quoted field is written twice, so a"b goes out as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// A code outside 0 to 2 still gets its row, marked unknown, rather than failing the export.
std::string_view operation_name(int operation) {
  switch (operation) {
    case 0:
      return "insert";
    case 1:
      return "update";
    case 2:
      return "delete";
    default:
      return "unknown";
  }
}

std::string_view side_name(int side) {
  return side == 1 ? "bid" : side == 0 ? "ask" : "unknown";
}

// One row's shared start, then the message's own columns.
void depth_row(std::string& out, const std::string& prefix, const auto& depth,
               std::string_view market_maker) {
  out +=
      fmt::format("{},{},{},{},{},{},{}\n", prefix, depth.position, csv_field(market_maker),
                  operation_name(depth.operation), side_name(depth.side), depth.price, depth.size);
}

}  // namespace

CsvTables export_csv(const RecordingIndex& index) {
  CsvTables tables{
      "time_us,symbol,req_id,position,market_maker,operation,side,price,size\n",
      "time_us,symbol,req_id,trade_time,price,size,exchange,special_conditions,mask\n"};
  // Points into the index instead of copying messages, so the rows are good only while the index
  // stands unchanged.
  struct Row {
    std::int64_t time_us;
    const RecordedStream* stream;
    const codec::ServerMessage* message;
  };
  std::vector<Row> rows;
  for (const auto& stream : index.streams) {
    for (const auto& frame : stream.frames) {
      rows.push_back({frame.time_us, &stream, &frame.message});
    }
  }
  // Streams interleave by time; a stream's own frames keep their order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.time_us < b.time_us; });
  for (const auto& row : rows) {
    // Frame times count from the start of the recording: a start of 5000000 and a frame at 250
    // give 5000250.
    const auto prefix = fmt::format("{},{},{}", index.header.start_unix_us + row.time_us,
                                    csv_field(row.stream->symbol), row.stream->req_id);
    if (const auto* l2 = std::get_if<codec::MarketDepthL2>(row.message)) {
      depth_row(tables.depth, prefix, *l2, l2->market_maker);
    } else if (const auto* l1 = std::get_if<codec::MarketDepth>(row.message)) {
      // The market maker column stays, empty, so that both kinds of depth row have nine fields.
      depth_row(tables.depth, prefix, *l1, "");
    } else if (const auto* trade = std::get_if<codec::TickByTickTrade>(row.message)) {
      tables.trades += fmt::format("{},{},{},{},{},{},{}\n", prefix, trade->time, trade->price,
                                   trade->size, csv_field(trade->exchange),
                                   csv_field(trade->special_conditions), trade->mask);
    }
  }
  return tables;
}

}  // namespace quelmir::sim
