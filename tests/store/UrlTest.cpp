// The URL reading that stream locations and redirects go through.
#include <gtest/gtest.h>

#include "store/Url.h"

namespace quillon {
namespace {

TEST(Url, PartsAndTheirAbsence) {
    struct Case {
        std::string text;
        std::optional<std::string> host;
        std::optional<int> port;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> user, password;
    };
    const Case cases[] = {
        {"http://streamhost:8000/", "streamhost", 8000, "/", std::nullopt, std::nullopt, std::nullopt},
        {"http://host", "host", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
        {"http://host/a/b?x=1&y=2#frag", "host", std::nullopt, "/a/b", "x=1&y=2", std::nullopt, std::nullopt},
        {"http://host/?", "host", std::nullopt, "/", "", std::nullopt, std::nullopt},
        {"http://u:p%3Aw@host:81/%20x", "host", 81, "/%20x", std::nullopt, "u", "p:w"},
        {"http://user@host/", "host", std::nullopt, "/", std::nullopt, "user", std::nullopt},
        {"http://[::1]:8000/s", "::1", 8000, "/s", std::nullopt, std::nullopt, std::nullopt},
        {"http://host:/x", "host", std::nullopt, "/x", std::nullopt, std::nullopt, std::nullopt},
        {"http://host:12ab/x", "host", std::nullopt, "/x", std::nullopt, std::nullopt, std::nullopt},
        {"  http://host:1/x\r\n", "host", 1, "/x", std::nullopt, std::nullopt, std::nullopt},
        {"/relative/path?q", std::nullopt, std::nullopt, "/relative/path", "q", std::nullopt, std::nullopt},
        {"http:///nohost", std::nullopt, std::nullopt, "/nohost", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query);
        EXPECT_EQ(url->user, c.user);
        EXPECT_EQ(url->password, c.password);
    }
    EXPECT_EQ(Url::parse("HTTP://h/")->scheme, "HTTP");
    EXPECT_FALSE(Url::parse("/x")->scheme.has_value());
}

TEST(Url, TextsThatAreNoUrl) {
    for (const char* text : {"", "   \r\n", "http://bad host/", "http://h/a\nb", "http://h/<x>",
                             "http://[::1/x", "http://h/\"q\""}) {
        EXPECT_FALSE(Url::parse(text).has_value()) << text;
    }
}

TEST(Url, PercentDecoding) {
    EXPECT_EQ(Url::percentDecode("a%20b%2fc"), "a b/c");
    EXPECT_EQ(Url::percentDecode("100%"), "100%");
    EXPECT_EQ(Url::percentDecode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace quillon
