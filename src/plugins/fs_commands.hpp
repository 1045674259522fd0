#pragma once
// The file-access plug-in's commands that the page uses, each confined to the scope.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "plugins/fs_scope.hpp"

namespace velmora::plugins {

using Headers = std::map<std::string, std::string, std::less<>>;

struct FsContext {
  const AppHandle& app;
  const FsScope& scope;
};

// {path, options: {baseDir}} -> whether something exists there.
commands::Answer fs_exists(const FsContext& fs, const commands::Arguments& args);
// {path, options: {baseDir, recursive}} -> null; "" names the base folder itself.
commands::Answer fs_mkdir(const FsContext& fs, const commands::Arguments& args);
// {path, options: {baseDir}} -> the file's bytes as a list of numbers.
commands::Answer fs_read_text_file(const FsContext& fs, const commands::Arguments& args);
// Raw body = the file's bytes; headers "path" (URI-encoded) and "options" (JSON) -> null.
commands::Answer fs_write_text_file(const FsContext& fs, const commands::Arguments& args,
                                    const Headers& headers);

}  // namespace velmora::plugins
