// Local times as the statements and the member rows write them.
#ifndef KVT_TIME_STAMP_H
#define KVT_TIME_STAMP_H

#include <ctime>
#include <string>

namespace kvt {

// Local time as strftime's "%Y%m%d%H%M%S" writes it, and its two-digit month.
std::string time_stamp(time_t when);
std::string month_of(time_t when);

}  // namespace kvt

#endif
