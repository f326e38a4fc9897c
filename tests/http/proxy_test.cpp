#include "http/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace quarry {
namespace {

TEST(ProxyTest, ReadsProxyAddresses) {
  struct Case {
    const char* text;
    bool ok;
    ProxyKind kind = ProxyKind::None;
    const char* host = "";
    int port = 0;
    const char* user = "";
    const char* password = "";
    const char* written = "";  // ProxyUrlText of what was read
  };
  const Case cases[] = {
      {"none", true, ProxyKind::None, "", 0, "", "", "none"},
      {"", true, ProxyKind::None, "", 0, "", "", "none"},
      {"http://proxy.lan:3128", true, ProxyKind::Http, "proxy.lan", 3128, "", "",
       "http://proxy.lan:3128"},
      {"HTTP://127.0.0.1:8080/", true, ProxyKind::Http, "127.0.0.1", 8080, "", "",
       "http://127.0.0.1:8080"},
      {"10.0.0.1:3128", true, ProxyKind::Http, "10.0.0.1", 3128, "", "", "http://10.0.0.1:3128"},
      {"http://ann:p%40ss%3Aw@h:1", true, ProxyKind::Http, "h", 1, "ann", "p@ss:w",
       "http://ann:p%40ss%3Aw@h:1"},
      {"socks5://u:@[::1]:1080", true, ProxyKind::Socks5, "::1", 1080, "u", "",
       "socks5://u:@[::1]:1080"},
      {"socks5h://s", true, ProxyKind::Socks5, "s", 1080, "", "", "socks5://s:1080"},
      {"ftp://h:21", false},
      {"socks4://h:1080", false},
      {"http://h", false},  // an HTTP proxy has no usual port
      {"http://h:0", false},
      {"http://h:65536", false},
      {"http://h:80x", false},
      {"http://:3128", false},
      {"http://h:3128/path", false},
      {"http://:pw@h:3128", false},
      {"http://u:%4@h:3128", false},
  };
  for (const Case& c : cases) {
    ProxySetting proxy;
    proxy.host = "untouched";
    std::string error;
    ASSERT_EQ(ParseProxyUrl(c.text, &proxy, &error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      EXPECT_EQ(proxy.host, "untouched") << c.text;
      continue;
    }
    EXPECT_EQ(proxy.kind, c.kind) << c.text;
    EXPECT_EQ(proxy.host, c.host) << c.text;
    EXPECT_EQ(proxy.port, c.port) << c.text;
    EXPECT_EQ(proxy.user, c.user) << c.text;
    EXPECT_EQ(proxy.password, c.password) << c.text;
    EXPECT_EQ(ProxyUrlText(proxy), c.written) << c.text;
  }
  ProxySetting longUser;
  EXPECT_FALSE(ParseProxyUrl("http://" + std::string(256, 'u') + ":p@h:1", &longUser, nullptr));
  ProxySetting shown;
  ASSERT_TRUE(ParseProxyUrl("socks5://ann:secret@h:9", &shown, nullptr));
  EXPECT_EQ(ProxyShownText(shown), "socks5://ann@h:9");
}

std::map<std::string, std::string> g_environment;

const char* Get(const char* name) {
  const auto found = g_environment.find(name);
  return found == g_environment.end() ? nullptr : found->second.c_str();
}

TEST(ProxyTest, ChoosesTheSettingOrTheEnvironmentsProxy) {
  g_environment = {{"http_proxy", "http://web:3128"},
                   {"HTTP_PROXY", "http://never:1"},  // upper case is not read for http
                   {"HTTPS_PROXY", "socks5://tls:1080"},
                   {"NO_PROXY", "localhost, .inside.lan,10.1.2.3:8080"}};
  ProxyChoice choice = ProxyChoiceFromEnvironment(&Get);
  struct Case {
    const char* host;
    bool secure;
    const char* proxy;  // its host; empty: direct
  };
  const Case cases[] = {
      {"example.com", false, "web"}, {"example.com", true, "tls"},    {"localhost", false, ""},
      {"LOCALHOST", true, ""},       {"a.inside.lan", false, ""},     {"inside.lan", true, ""},
      {"outside.lan", false, "web"}, {"notinside.lan", false, "web"}, {"10.1.2.3", false, ""},
      {"10.1.2.30", false, "web"},
  };
  for (const Case& c : cases) {
    const ProxySetting* proxy = ProxyFor(choice, c.host, c.secure);
    EXPECT_EQ(proxy ? proxy->host : "", c.proxy) << c.host << " " << c.secure;
  }
  g_environment = {{"https_proxy", "gopher://x:1"}, {"no_proxy", "*"}, {"http_proxy", "h:1"}};
  std::vector<std::string> ignored;
  choice = ProxyChoiceFromEnvironment(&Get, &ignored);
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].rfind("https_proxy is ignored", 0), 0u) << ignored[0];
  EXPECT_EQ(ProxyFor(choice, "example.com", false), nullptr);
  EXPECT_EQ(ProxyFor(choice, "example.com", true), nullptr);

  // A setting wins over the environment, and "none" is direct whatever the variables say.
  g_environment = {{"http_proxy", "http://web:3128"}};
  choice = ProxyChoiceFromEnvironment(&Get);
  choice.fromEnvironment = false;
  EXPECT_EQ(ProxyFor(choice, "example.com", false), nullptr);
  ASSERT_TRUE(ParseProxyUrl("socks5://s:1", &choice.setting, nullptr));
  ASSERT_NE(ProxyFor(choice, "localhost", true), nullptr);
  EXPECT_EQ(ProxyFor(choice, "localhost", true)->host, "s");
}

TEST(ProxyTest, ComposesHttpProxyRequestsByteForByte) {
  ProxySetting open;
  ASSERT_TRUE(ParseProxyUrl("http://p:3128", &open, nullptr));
  ProxySetting closed;
  ASSERT_TRUE(ParseProxyUrl("http://Aladdin:open%20sesame@p:3128", &closed, nullptr));
  const std::string request = "GET /a?b=1 HTTP/1.1\r\nHost: h\r\nAccept: */*\r\n\r\n";
  EXPECT_EQ(AbsoluteFormRequest(request, "h", 80, open),
            "GET http://h/a?b=1 HTTP/1.1\r\nHost: h\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(AbsoluteFormRequest(request, "h", 8090, closed),
            "GET http://h:8090/a?b=1 HTTP/1.1\r\n"
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "Host: h\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(ConnectRequest("h", 443, open), "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\n\r\n");
  EXPECT_EQ(ConnectRequest("h", 8443, closed),
            "CONNECT h:8443 HTTP/1.1\r\nHost: h:8443\r\n"
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
  // Base64 padding of each length.
  ProxySetting padding;
  padding.user = "a";
  EXPECT_EQ(BasicCredentials(padding), "Basic YTo=");
  padding.password = "b";
  EXPECT_EQ(BasicCredentials(padding), "Basic YTpi");
  padding.password = "bc";
  EXPECT_EQ(BasicCredentials(padding), "Basic YTpiYw==");

  const std::pair<int, ProxyReply> statuses[] = {{200, ProxyReply::Go},
                                                 {407, ProxyReply::CredentialsRefused},
                                                 {403, ProxyReply::TargetRefused},
                                                 {400, ProxyReply::TargetRefused},
                                                 {500, ProxyReply::TargetUnreachable},
                                                 {502, ProxyReply::TargetUnreachable},
                                                 {504, ProxyReply::TargetUnreachable}};
  for (const auto& [code, reply] : statuses) EXPECT_EQ(ReadConnectStatus(code), reply) << code;
}

TEST(ProxyTest, SpeaksSocks5ByteForByte) {
  ProxySetting open;
  ASSERT_TRUE(ParseProxyUrl("socks5://p:1080", &open, nullptr));
  ProxySetting closed;
  ASSERT_TRUE(ParseProxyUrl("socks5://ann:pw@p:1080", &closed, nullptr));
  using namespace std::string_literals;
  EXPECT_EQ(Socks5Greeting(open), "\x05\x01\x00"s);
  EXPECT_EQ(Socks5Greeting(closed), "\x05\x02\x00\x02"s);
  EXPECT_EQ(Socks5Credentials(closed),
            "\x01\x03"s
            "ann\x02pw");
  EXPECT_EQ(Socks5ConnectRequest("example.com", 443),
            "\x05\x01\x00\x03\x0b"s
            "example.com\x01\xbb"s);

  struct Case {
    std::string answer;
    ProxyReply (*read)(std::string_view);
    ProxyReply expected;
  };
  const Case cases[] = {
      {"\x05\x00"s, &ReadSocks5Choice, ProxyReply::Go},
      {"\x05\x02"s, &ReadSocks5Choice, ProxyReply::WantsCredentials},
      {"\x05\xff"s, &ReadSocks5Choice, ProxyReply::CredentialsRefused},
      {"\x04\x00"s, &ReadSocks5Choice, ProxyReply::Broken},
      {"\x05"s, &ReadSocks5Choice, ProxyReply::Broken},
      {"\x01\x00"s, &ReadSocks5Authentication, ProxyReply::Go},
      {"\x01\x01"s, &ReadSocks5Authentication, ProxyReply::CredentialsRefused},
      {"\x05\x00"s, &ReadSocks5Authentication, ProxyReply::Broken},
      {"\x05\x00\x00\x01"s, &ReadSocks5Reply, ProxyReply::Go},
      {"\x05\x02\x00\x01"s, &ReadSocks5Reply, ProxyReply::TargetRefused},
      {"\x05\x01\x00\x01"s, &ReadSocks5Reply, ProxyReply::TargetRefused},
      {"\x05\x04\x00\x01"s, &ReadSocks5Reply, ProxyReply::TargetUnreachable},
      {"\x05\x05\x00\x01"s, &ReadSocks5Reply, ProxyReply::TargetUnreachable},
      {"\x05\x09\x00\x01"s, &ReadSocks5Reply, ProxyReply::Broken},
      {"\x05\x00\x01\x01"s, &ReadSocks5Reply, ProxyReply::Broken},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.read(c.answer), c.expected) << testing::PrintToString(c.answer);
  EXPECT_EQ(Socks5ReplyLength("\x05\x00\x00\x01\x7f"s), 10u);
  EXPECT_EQ(Socks5ReplyLength("\x05\x00\x00\x04\x00"s), 22u);
  EXPECT_EQ(Socks5ReplyLength("\x05\x00\x00\x03\x04"s), 11u);
  EXPECT_EQ(Socks5ReplyLength("\x05\x00\x00\x09\x04"s), 0u);
}

}  // namespace
}  // namespace quarry
