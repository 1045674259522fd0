/*
 * Serves the page's file commands: each one takes a path and optional baseDir and recursive
 * options, has resolve_scoped_path settle the path and check it against the scope, and only then
 * touches the disk. exists, mkdir and read_text_file get named JSON arguments through scoped_call,
 * while write_text_file gets the bytes as the raw body and its path and options from headers.
 * Failures come back as text naming the path and the system's reason.
 */
#include "plugins/fs_commands.hpp"

#include <string_view>
#include <system_error>

#include "commands/arguments.hpp"
#include "plugins/text_codec.hpp"
#include "support/file_io.hpp"
#include "support/json_write.hpp"

namespace velmora::plugins {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What one call asked for: the decoded path, the optional base folder code and, for mkdir only,
// whether parent folders are created too.
struct PathArgs {
  std::string path;
  std::optional<int> base_dir;
  bool recursive = false;
};

// Fills out from the options object and returns it; null options, absent members and null members
// all keep the defaults passed in.
std::expected<PathArgs, std::string> read_options(const json& options, std::string_view command,
                                                  PathArgs out) {
  if (options.is_null()) return out;
  if (!options.is_object()) return std::unexpected(commands::invalid_args_text("options", command, "expected an object"));
  if (auto b = options.find("baseDir"); b != options.end() && !b->is_null()) {
    if (!b->is_number_integer())
      return std::unexpected(commands::invalid_args_text("options", command, "baseDir must be an integer"));
    const auto code = b->get<std::int64_t>();
    // The range check comes before the narrowing cast, so the cast cannot wrap; codes inside the
    // range that base_folder does not know fail there instead.
    if (code < 0 || code > 1000) return std::unexpected("unsupported base directory " + b->dump());
    out.base_dir = static_cast<int>(code);
  }
  if (auto r = options.find("recursive"); r != options.end() && !r->is_null()) {
    if (!r->is_boolean())
      return std::unexpected(commands::invalid_args_text("options", command, "recursive must be a boolean"));
    out.recursive = r->get<bool>();
  }
  return out;
}

// The path and options of a call, resolved inside the scope.
std::expected<std::pair<PathArgs, fs::path>, std::string> scoped_call(const FsContext& ctx,
                                                                      const commands::Arguments& args,
                                                                      std::string_view command) {
  auto path = commands::decode_text(args, "path", command);
  if (!path) return std::unexpected(path.error());
  const json& named = std::get<json>(args);  // decode_text has checked the form
  auto o = named.find("options");
  auto a = read_options(o == named.end() ? json() : *o, command, PathArgs{std::move(*path), {}, false});
  if (!a) return std::unexpected(a.error());
  // Only the resolved path is used from here on; a path that settles outside the allowed folders
  // is refused here.
  auto resolved = resolve_scoped_path(ctx.app, ctx.scope, a->path, a->base_dir);
  if (!resolved) return std::unexpected(resolved.error());
  return std::pair{std::move(*a), std::move(*resolved)};
}

// "failed to open file at path: P: reason", or with "read"/"write" once the file was open.
std::string failure_text(const fs::path& path, const files::FileError& error, std::string_view doing) {
  // An error from before the file was open always reads as "open", e.g. "failed to open file at
  // path: /cfg/a.json: <reason>"; after opening, the caller's verb is used.
  const std::string_view what = error.opened ? doing : "open";
  return "failed to " + std::string(what) + " file at path: " + path.string() + ": " + error.reason;
}

// The bytes as the JSON list of their numbers, written straight into the answer's text, which
// grows without moving (at most four characters a byte).
velmora::json::Text byte_list(std::string_view bytes) {
  auto text = velmora::json::Text::empty();
  auto& out = text.out();
  out += '[';
  bool first = true;
  for (const char c : bytes) {
    if (!first) out += ',';
    first = false;
    // The byte goes through unsigned char, so 0xFF is written as 255, not -1; "Hi" becomes
    // [72,105] and no bytes give [].
    velmora::json::write_integer(static_cast<unsigned char>(c), out);
  }
  out += ']';
  return text;
}

}  // namespace

commands::Answer fs_exists(const FsContext& ctx, const commands::Arguments& args) {
  auto call = scoped_call(ctx, args, "exists");
  if (!call) return std::unexpected(call.error());
  std::error_code ec;
  // With the error_code overload, a failed status check answers false instead of throwing or
  // failing the call.
  return json(fs::exists(call->second, ec));
}

commands::Answer fs_mkdir(const FsContext& ctx, const commands::Arguments& args) {
  auto call = scoped_call(ctx, args, "mkdir");
  if (!call) return std::unexpected(call.error());
  const auto& [a, folder] = *call;
  const fs::path* p = &folder;
  std::error_code ec;
  // Recursive creation treats an existing folder as success, but the single-level form reports an
  // existing entry as file_exists, since create_directory then returns false with no error.
  if (a.recursive) {
    fs::create_directories(*p, ec);
  } else if (!fs::create_directory(*p, ec) && !ec) {
    ec = std::make_error_code(std::errc::file_exists);
  }
  if (ec) return std::unexpected("failed to create directory at path: " + p->string() + ": " + ec.message());
  return json(nullptr);
}

commands::Answer fs_read_text_file(const FsContext& ctx, const commands::Arguments& args) {
  auto call = scoped_call(ctx, args, "read_text_file");
  if (!call) return std::unexpected(call.error());
  const fs::path& p = call->second;
  // Regular files only, and bounded: a FIFO or a device named settings.json must not stall the
  // window, which runs these commands.
  auto bytes = files::read_file_bytes(p);
  if (!bytes) return std::unexpected(failure_text(p, bytes.error(), "read"));
  return byte_list(*bytes);
}

commands::Answer fs_write_text_file(const FsContext& ctx, const commands::Arguments& args,
                                    const Headers& headers) {
  // Unlike the other commands, the body must be the file's raw bytes; any other form is refused.
  const auto* body = std::get_if<std::vector<std::uint8_t>>(&args);
  if (!body) return std::unexpected(std::string("unexpected invoke body: expected the file's bytes"));
  auto path_header = headers.find("path");
  if (path_header == headers.end())
    return std::unexpected(std::string("missing file path header"));
  // The header carries the path URI-encoded, so "a%20b.json" becomes "a b.json"; a broken escape
  // or a non-UTF-8 result ends the call.
  auto decoded = percent_decode(path_header->second);
  if (!decoded) return std::unexpected(decoded.error());
  json options;
  if (auto o = headers.find("options"); o != headers.end()) {
    // Parsed without exceptions: malformed text yields a discarded value, which is reported, while
    // a missing header leaves options null, so the defaults hold.
    options = json::parse(o->second, nullptr, false);
    if (options.is_discarded()) return std::unexpected(std::string("invalid options header"));
  }
  auto a = read_options(options, "write_text_file", PathArgs{*decoded, {}, false});
  if (!a) return std::unexpected(a.error());
  auto p = resolve_scoped_path(ctx.app, ctx.scope, a->path, a->base_dir);
  if (!p) return std::unexpected(p.error());
  // Never waits on a FIFO there, as reading does not.
  auto written = files::write_file_bytes(
      *p, std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
  if (!written) return std::unexpected(failure_text(*p, written.error(), "write"));
  return json(nullptr);
}

}  // namespace velmora::plugins
