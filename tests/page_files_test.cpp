/*
 * Checks that PageFiles returns an embedded Brotli file decompressed, and only when the path
 * matches exactly. It also checks that content_type_for picks a MIME type from a path's extension.
 */
#include "plugins/page_files.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>


namespace velmora::plugins {
namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  // The buffer is sized to the encoder's worst case plus slack. BrotliEncoderCompress treats
  // `size` as the room in and the bytes written out, so the resize below trims to the real length.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(PageFiles, FindsFilesByExactPathAndDecompressesThem) {
  const std::string html = "<!doctype html><div id=\"root\"></div>";
  // 100000 equal bytes compress to a tiny stream, so the size check at 31 proves the whole output
  // came back.
  const std::string big(100000, 'x');
  const auto index = compress(html);
  const auto script = compress(big);
  const std::vector<std::uint8_t> broken = {1, 2, 3, 4};
  const EmbeddedFile files[] = {{"/index.html", index}, {"/assets/a.js", script}, {"/bad.css", broken}};
  const PageFiles pages(files);
  auto found = pages.find("/index.html");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(found->begin(), found->end()), html);
  EXPECT_EQ(pages.find("/assets/a.js")->size(), big.size());
  // Lookup does no normalising: a missing leading slash, other case, a trailing slash, dot
  // segments and the bare root all miss.
  for (const char* missing : {"index.html", "/INDEX.HTML", "/index.html/", "/assets/../index.html", "/"})
    EXPECT_FALSE(pages.find(missing)) << missing;
  EXPECT_FALSE(pages.find("/bad.css"));
}

TEST(PageFiles, ContentTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {{"/index.html", "text/html"},
               {"/assets/index-DuJagAI1.js", "text/javascript"},
               {"/assets/index-BxPE6gKs.css", "text/css"},
               {"/favicon.svg", "image/svg+xml"},
               {"/data.bin", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace velmora::plugins
