#pragma once
// A parsed URL text: scheme://user:password@host:port/path?query#fragment.
// Parts the text lacks are absent (not empty), the way stream locations are
// read: "http://host" has no port and the empty path, "http://host/?" has the
// empty query, "http://host/" none.
//
// The path and query are kept as written (no percent-decoding), so they can be
// put back on a request line unchanged; user and password are percent-decoded
// since they feed the basic-authentication text. Surrounding blanks and line
// ends (a playlist's "\r") are ignored; blanks or control characters inside the
// text and an empty text do not parse. A port that is not a plain number is
// absent.
//
// Thread contract: a pure value; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct Url {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<Url> parse(std::string_view text);

    // Decodes %XX escapes; a malformed escape stays as written.
    static std::string percentDecode(std::string_view text);
};

}  // namespace quillon
