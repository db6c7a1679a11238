#pragma once

#include <string>

#include "recording_index.hpp"

namespace quelmir::sim {

// A recording's market data as CSV text, one row per depth operation and one per trade, in
// the order the gateway sent them; `time_us` is the receive time in microseconds since the Unix
// epoch.
//   depth:  time_us,symbol,req_id,position,market_maker,operation,side,price,size
//   trades: time_us,symbol,req_id,trade_time,price,size,exchange,special_conditions,mask
// operation is insert, update or delete; side bid or ask; trade_time the gateway's Unix seconds.
struct CsvTables {
  std::string depth;
  std::string trades;
};

CsvTables export_csv(const RecordingIndex& index);

}  // namespace quelmir::sim
