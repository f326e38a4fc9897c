#include "http/proxy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

#include "http/exchange.h"
#include "http/tls_channel.h"
#include "http/transfer.h"
#include "tests/http/nginx_server.h"
#include "tests/http/proxy_server.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_authority.h"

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
                                                 {401, ProxyReply::CredentialsRefused},
                                                 {403, ProxyReply::TargetRefused},
                                                 {400, ProxyReply::TargetRefused},
                                                 {500, ProxyReply::TargetUnreachable},
                                                 {502, ProxyReply::TargetUnreachable},
                                                 {504, ProxyReply::TargetUnreachable}};
  for (const auto& [code, reply] : statuses) EXPECT_EQ(ReadConnectStatus(code), reply) << code;

  // Answers to a plain request through an HTTP proxy: the proxy's refusals (tinyproxy's 401 to
  // wrong credentials as it sends it), and a target's 401 relayed by tinyproxy.
  const std::string tinyproxy401 =
      "HTTP/1.0 401 Unauthorized\r\nServer: tinyproxy/1.11.1\r\nContent-Type: text/html\r\n"
      "WWW-Authenticate: Basic realm=\"Tinyproxy\"\r\nConnection: close\r\n\r\n";
  const std::pair<std::string, bool> answers[] = {
      {"HTTP/1.0 407 Proxy Authentication Required\r\nServer: tinyproxy/1.11.1\r\n"
       "Proxy-Authenticate: Basic realm=\"Tinyproxy\"\r\n\r\n",
       true},
      {tinyproxy401, true},
      {"HTTP/1.1 401 Unauthorized\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n", true},
      {"HTTP/1.1 401 Unauthorized\r\nVia: 1.1 vm (tinyproxy/1.11.1)\r\n"
       "Server: tinyproxy/1.11.1\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n",
       false},
      {"HTTP/1.1 401 Unauthorized\r\nServer: nginx\r\nWWW-Authenticate: Basic\r\n\r\n", false},
      {"HTTP/1.0 403 Forbidden\r\nServer: tinyproxy/1.11.1\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nProxy-Authenticate: Basic\r\n\r\n", false},
  };
  for (const auto& [head, refusal] : answers)
    EXPECT_EQ(IsProxyCredentialRefusal(head), refusal) << head;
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
    EXPECT_EQ(c.read(c.answer), c.expected) << ::testing::PrintToString(c.answer);
  EXPECT_EQ(Socks5ReplyLength("\x05\x00\x00\x01\x7f"s), 10u);
  EXPECT_EQ(Socks5ReplyLength("\x05\x00\x00\x04\x00"s), 22u);
  EXPECT_EQ(Socks5ReplyLength("\x05\x00\x00\x03\x04"s), 11u);
  EXPECT_EQ(Socks5ReplyLength("\x05\x00\x00\x09\x04"s), 0u);
}

// A HEAD, a file and a page fetched from nginx through `proxy`, or the way the proxy stops
// them: the same failure told by the HEAD and by the exchange of an absolute address, which
// tells its context.
struct ThroughProxy {
  std::string name;
  std::string proxy;  // its address
  const char* host;
  bool secure;
  int port;             // 0: nginx's port for the scheme
  HeadResult expected;  // of the HEAD of the file
  std::string told;     // the start of the proxy's log line; empty: none
};

// Harvests through real proxies started on 127.0.0.1 (tinyproxy for HTTP, danted for SOCKS5)
// from a private nginx serving the same files over http and https, and each way a proxy stops
// an exchange told apart from a target that cannot be reached. The danted that wants
// credentials runs only as root, which can make the account it checks them against.
class RealProxyTest : public ::testing::Test {
protected:
  using ProxyServer = testing::ProxyServer;
  static constexpr std::size_t kFileSize = 300 * 1024 + 7;

  static void SetUpTestSuite() {
    if (!testing::NginxServer::Available() || !ProxyServer::Available(ProxyServer::Kind::Http) ||
        !ProxyServer::Available(ProxyServer::Kind::Socks5)) {
      s_error = "nginx, tinyproxy or danted is not installed; the proxy tests are skipped";
      return;
    }
    s_authority = std::make_unique<testing::TestAuthority>();
    if (!s_authority->Make(&s_error)) return;
    s_server = std::make_unique<testing::NginxServer>();
    s_server->EnableTls(s_authority->Certificate(), s_authority->Key());
    if (!s_server->Start(&s_error)) return;
    std::string file(kFileSize, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 7919) >> 5);
    std::ofstream(s_server->Root() + "file.bin", std::ios::binary) << file;
    std::ofstream(s_server->Root() + "page.html") << "<html>through</html>\n";
    s_http = Started(ProxyServer::Kind::Http, false, 0);
    s_httpLocked = Started(ProxyServer::Kind::Http, true, 0);
    s_httpRefusing = Started(ProxyServer::Kind::Http, false, s_server->TlsPort());
    s_socks = Started(ProxyServer::Kind::Socks5, false, 0);
    s_socksRefusing = Started(ProxyServer::Kind::Socks5, false, s_server->TlsPort());
    if (ProxyServer::MakeSocksAccount(&s_socksLockedError))
      s_socksLocked = Started(ProxyServer::Kind::Socks5, true, 0, &s_socksLockedError);
  }
  static std::unique_ptr<ProxyServer> Started(ProxyServer::Kind kind, bool credentials, int refused,
                                              std::string* error = &s_error) {
    auto proxy = std::make_unique<ProxyServer>(kind);
    if (credentials) proxy->RequireCredentials("ann", "s3cret");
    if (refused != 0) proxy->RefusePort(refused);
    if (!proxy->Start(error)) return nullptr;
    return proxy;
  }
  static void TearDownTestSuite() {
    SetTlsExtraAuthority("");
    s_http.reset();
    s_httpLocked.reset();
    s_httpRefusing.reset();
    s_socks.reset();
    s_socksRefusing.reset();
    s_socksLocked.reset();
    s_server.reset();
    s_authority.reset();
  }
  // Fetches through the proxy of `c` and checks what came or what was told.
  void Check(const ThroughProxy& c);

  void SetUp() override {
    if (!s_server || !s_http || !s_httpLocked || !s_httpRefusing || !s_socks || !s_socksRefusing)
      GTEST_SKIP() << s_error;
    ASSERT_TRUE(SetTlsExtraAuthority(s_authority->Authority()));
  }

  static std::unique_ptr<testing::TestAuthority> s_authority;
  static std::unique_ptr<testing::NginxServer> s_server;
  static std::unique_ptr<ProxyServer> s_http;
  static std::unique_ptr<ProxyServer> s_httpLocked;    // wants credentials
  static std::unique_ptr<ProxyServer> s_httpRefusing;  // allows no tunnel
  static std::unique_ptr<ProxyServer> s_socks;
  static std::unique_ptr<ProxyServer> s_socksRefusing;  // refuses the https port by rule
  static std::unique_ptr<ProxyServer> s_socksLocked;    // wants ProxyServer::kSocksUser's
  static std::string s_error;
  static std::string s_socksLockedError;  // why there is no s_socksLocked
};

std::unique_ptr<testing::TestAuthority> RealProxyTest::s_authority;
std::unique_ptr<testing::NginxServer> RealProxyTest::s_server;
std::unique_ptr<testing::ProxyServer> RealProxyTest::s_http;
std::unique_ptr<testing::ProxyServer> RealProxyTest::s_httpLocked;
std::unique_ptr<testing::ProxyServer> RealProxyTest::s_httpRefusing;
std::unique_ptr<testing::ProxyServer> RealProxyTest::s_socks;
std::unique_ptr<testing::ProxyServer> RealProxyTest::s_socksRefusing;
std::unique_ptr<testing::ProxyServer> RealProxyTest::s_socksLocked;
std::string RealProxyTest::s_error;
std::string RealProxyTest::s_socksLockedError;

class ProxyLog : public TransferContext {
public:
  void Log(int, const std::string& text) override { lines.push_back(text); }
  bool IsStopped() const override { return false; }
  const ProxyChoice* Proxies() const override { return &choice; }
  std::vector<std::string> lines;
  ProxyChoice choice;
};

HttpTimeouts Short() { return {2000, 2000, 2000, 2000}; }  // connect, send, head, body

void RealProxyTest::Check(const ThroughProxy& c) {
  SCOPED_TRACE(c.name);
  ProxySetting proxy;
  ASSERT_TRUE(ParseProxyUrl(c.proxy, &proxy, nullptr));
  const int port = c.port != 0 ? c.port : c.secure ? s_server->TlsPort() : s_server->Port();
  // No address: the proxy resolves the host.
  const ExchangeTarget target{c.host, "/file.bin", "", port, c.secure, nullptr, &proxy};
  HeadAnswer head;
  ASSERT_EQ(HeadExchange(target, head, Short()), c.expected) << head.problem;
  const std::string told = IsProxyFailure(head.start) ? ProxyFailureLine(head.start, proxy) : "";
  EXPECT_EQ(told.substr(0, c.told.size()), c.told) << told;
  EXPECT_EQ(told.empty(), c.told.empty()) << told;
  testing::TempFolder folder;
  ProxyLog log;
  if (c.expected == HeadResult::Answered) {
    EXPECT_EQ(head.length, static_cast<int>(kFileSize));
    std::string path = folder.Path() + "file.bin";
    ASSERT_EQ(DownloadFile(log, 1, target, kFileSize, path, Short()), FileResult::Complete);
    EXPECT_TRUE(testing::ReadFile(path) == testing::ReadFile(s_server->Root() + "file.bin"));
  }
  // The exchange of an absolute address takes its proxy from the task's choice.
  log.choice.fromEnvironment = false;
  log.choice.setting = proxy;
  log.lines.clear();
  ExchangeRequest request;
  request.url = std::string(c.secure ? "https://" : "http://") + c.host + ":" +
                std::to_string(port) + "/page.html";
  const ExchangeAnswer answer = Exchange(log, 1, request, Short());
  if (c.expected != HeadResult::Answered) {
    EXPECT_NE(answer.status, ExchangeStatus::Answered);
    EXPECT_EQ(log.lines, told.empty() ? std::vector<std::string>{} : std::vector{told});
    return;
  }
  ASSERT_EQ(answer.status, ExchangeStatus::Answered) << answer.problem;
  EXPECT_EQ(answer.body, "<html>through</html>\n");
}

TEST_F(RealProxyTest, HarvestsThroughEachProxyAndTellsEachFailure) {
  const int closedPort = testing::FreeLoopbackPort();
  const std::string http = "http://127.0.0.1:" + std::to_string(s_http->Port());
  const std::string locked = "127.0.0.1:" + std::to_string(s_httpLocked->Port());
  const std::string refusingHttp = "http://127.0.0.1:" + std::to_string(s_httpRefusing->Port());
  const std::string socks = "socks5://127.0.0.1:" + std::to_string(s_socks->Port());
  const std::string refusing = "socks5://127.0.0.1:" + std::to_string(s_socksRefusing->Port());
  const ThroughProxy cases[] = {
      {"http proxy, http", http, "127.0.0.1", false, 0, HeadResult::Answered, ""},
      {"http proxy, https by CONNECT", http, "localhost", true, 0, HeadResult::Answered, ""},
      {"credentials, http", "http://ann:s3cret@" + locked, "127.0.0.1", false, 0,
       HeadResult::Answered, ""},
      {"no credentials", "http://" + locked, "127.0.0.1", false, 0, HeadResult::Unusable,
       "代理服务器 http://" + locked + " 拒绝了用户名或密码"},
      {"wrong credentials, https", "http://ann:wrong@" + locked, "localhost", true, 0,
       HeadResult::Unusable, "代理服务器 http://ann@" + locked + " 拒绝了用户名或密码"},
      // tinyproxy refuses wrong credentials of a plain request with a 401 of its own.
      {"wrong credentials, http", "http://ann:wrong@" + locked, "127.0.0.1", false, 0,
       HeadResult::Unusable, "代理服务器 http://ann@" + locked + " 拒绝了用户名或密码"},
      {"tunnel refused", refusingHttp, "localhost", true, 0, HeadResult::Unusable,
       "代理服务器 " + refusingHttp + " 拒绝连接目标"},
      {"tunnel to nothing", http, "127.0.0.1", true, closedPort, HeadResult::NotConnected, ""},
      {"socks5, http by name", socks, "localhost", false, 0, HeadResult::Answered, ""},
      {"socks5, https by name", socks, "localhost", true, 0, HeadResult::Answered, ""},
      {"socks5, target refused by rule", refusing, "localhost", true, 0, HeadResult::Unusable,
       "代理服务器 " + refusing + " 拒绝连接目标"},
      {"socks5, target unreachable", socks, "127.0.0.1", false, closedPort,
       HeadResult::NotConnected, ""},
      {"socks5, no proxy there", "socks5://127.0.0.1:" + std::to_string(closedPort), "localhost",
       false, 0, HeadResult::Unusable,
       "无法连接代理服务器 socks5://127.0.0.1:" + std::to_string(closedPort)},
      {"http, proxy host does not resolve", "http://no-such-proxy.invalid:3128", "127.0.0.1", false,
       0, HeadResult::Unusable, "无法连接代理服务器 http://no-such-proxy.invalid:3128"},
  };
  for (const ThroughProxy& c : cases) Check(c);
}

// danted takes the name and password of a system account (the dedicated one).
TEST_F(RealProxyTest, Socks5CredentialsAreCheckedByDanted) {
  if (!s_socksLocked) GTEST_SKIP() << s_socksLockedError;
  const std::string at = "127.0.0.1:" + std::to_string(s_socksLocked->Port());
  const std::string user = ProxyServer::kSocksUser;
  const std::string right = "socks5://" + user + ":" + ProxyServer::kSocksPassword + "@" + at;
  const ThroughProxy cases[] = {
      {"right credentials, http", right, "localhost", false, 0, HeadResult::Answered, ""},
      {"right credentials, https", right, "localhost", true, 0, HeadResult::Answered, ""},
      {"wrong password", "socks5://" + user + ":wrong@" + at, "localhost", false, 0,
       HeadResult::Unusable, "代理服务器 socks5://" + user + "@" + at + " 拒绝了用户名或密码"},
      {"unknown user",
       "socks5://nobody-here:" + std::string(ProxyServer::kSocksPassword) + "@" + at, "localhost",
       true, 0, HeadResult::Unusable,
       "代理服务器 socks5://nobody-here@" + at + " 拒绝了用户名或密码"},
      {"no credentials", "socks5://" + at, "localhost", false, 0, HeadResult::Unusable,
       "代理服务器 socks5://" + at + " 拒绝了用户名或密码"},
  };
  for (const ThroughProxy& c : cases) Check(c);
}

}  // namespace
}  // namespace quarry
