#pragma once

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/date_separators.h"

namespace engine {

// "_update" + "yyyy-MM-dd" + ".log": the day's run log.
std::string RunLogFileName(const platform::LocalDateTime& when);

// "dd/MM/yyyy hh:nn:ss:zzz" + ">>" + message + CR LF, with the system's date separator where the
// pattern has "/" and its time separator where it has ":".
std::string RunLogEntry(const platform::LocalDateTime& when, const std::string& message,
                        const platform::DateSeparators& separators = {});

// Appends one entry to the run log of the moment's day in the folder (which ends with a
// delimiter), creating the file when missing. What was planted at the log's name (a link, a
// folder, a FIFO, a file with a second name) is moved aside first, and the new log's first entry,
// under kPlantedHeading (planted_names.h), says so. False when the entry could not be written.
bool AppendRunLogEntry(const std::string& folder, std::chrono::system_clock::time_point moment,
                       const std::string& message);

}  // namespace engine
