/*
 * Routes GLib's structured log records into the application's log. forward_glib_log installs
 * write_record for the whole process; it picks the domain and the message out of a record's fields
 * and forwards them at the level that level_of chooses.
 */
#include "glib_log.hpp"

#include <glib.h>

#include <quelmir/log/logging.hpp>
#include <string_view>

namespace quelmir::shell {

namespace {

// Several bits may be set, so the tests run from the most severe down: CRITICAL with WARNING gives
// err. Flags that match no test become debug.
spdlog::level::level_enum level_of(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return spdlog::level::err;
  if (flags & G_LOG_LEVEL_WARNING) return spdlog::level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return spdlog::level::info;
  return spdlog::level::debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count,
                              gpointer) {
  // Stays in place when a record names no domain.
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    // A length of -1 marks a nul-terminated string value.
    auto text = [&] {
      const char* value = static_cast<const char*>(fields[i].value);
      return fields[i].length < 0
                 ? std::string_view(value)
                 : std::string_view(value, static_cast<std::size_t>(fields[i].length));
    };
    if (key == "GLIB_DOMAIN" && fields[i].value != nullptr) domain = text();
    if (key == "MESSAGE" && fields[i].value != nullptr) message = text();
  }
  log::forward(level_of(flags), domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void forward_glib_log() {
  g_log_set_writer_func(write_record, nullptr, nullptr);
}

}  // namespace quelmir::shell
