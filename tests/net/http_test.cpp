// SPDX-License-Identifier: MIT
// The HTTP client against scripted loopback servers: the request as sent, replies of every
// shape, the hooks, the bounds on time and memory, refused URLs, and Base64.
#include "loopback.h"
#include "net/base64.h"
#include "net/ut_httpclient.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace {

std::vector<std::string> linesOf(const CUT_StringList& list) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.GetCount(); ++i) lines.emplace_back(list.GetString(i));
    return lines;
}

std::string withPort(std::string text, unsigned port) {
    for (std::size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, std::to_string(port));
    return text;
}

struct RequestRow {
    const char* name;
    std::string url;   // PORT: the server's port
    bool viaProxy;     // the server plays the proxy
    std::string request;
};
void PrintTo(const RequestRow& row, std::ostream* os) { *os << row.name; }

class RequestRows : public ::testing::TestWithParam<RequestRow> {};

TEST_P(RequestRows, GoOutExactlyAsFormed) {
    const RequestRow& row = GetParam();
    const bool v6 = row.url.find("[::1]") != std::string::npos;
    if (v6 && !haveIpv6Loopback()) GTEST_SKIP() << "no ::1 on this machine";
    std::string received;
    LoopbackServer server({[&](Peer& p) {
        received = p.readRequest();
        p.send("HTTP/1.0 200 OK\r\n\r\nok\n");
    }}, v6 ? AF_INET6 : AF_INET);
    CUT_HTTPClient client;
    client.SetReceiveTimeOut(1000);
    if (row.viaProxy) {
        client.SetProxy("127.0.0.1", server.port());
        client.UseProxy(true);
    }
    ASSERT_EQ(client.GET(withPort(row.url, server.port()).c_str()), 0);
    server.finish();
    EXPECT_EQ(received, row.request);
    EXPECT_EQ(linesOf(client.GetBodyLines()), std::vector<std::string>{"ok"});
}

INSTANTIATE_TEST_SUITE_P(Rows, RequestRows, ::testing::Values(
    RequestRow{"VersionFile", "http://127.0.0.1:PORT/Kestrelby/brimvaleVersion.txt", false,
               "GET /Kestrelby/brimvaleVersion.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"},
    RequestRow{"NoSchemeNoPath", "127.0.0.1:PORT", false, "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"},
    RequestRow{"Backslashes", "http:\\\\127.0.0.1:PORT\\a\\b.txt", false, "GET /a/b.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"},
    RequestRow{"QueryRightAfterHost", "http://127.0.0.1:PORT?q=1", false, "GET /?q=1 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"},
    RequestRow{"Ipv6", "http://[::1]:PORT/x", false, "GET /x HTTP/1.0\r\nHost: [::1]\r\n\r\n"},
    RequestRow{"ProxyFullUrl", "http://example.org:8000/x", true,
               "GET http://example.org:8000/x HTTP/1.0\r\nHost: example.org\r\n\r\n"},
    RequestRow{"ProxyFtpHost", "ftp.example.org/f", true, "GET ftp://ftp.example.org/f HTTP/1.0\r\nHost: ftp.example.org\r\n\r\n"},
    RequestRow{"ProxyBareHost", "example.org/f", true, "GET http://example.org/f HTTP/1.0\r\nHost: example.org\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReplyRow {
    const char* name;
    Script server;
    int code;
    std::int32_t status;
    std::optional<std::vector<std::string>> body; // none: not compared
    net::BodyEnd end;
    std::vector<std::pair<std::string, std::optional<std::string>>> headers = {}; // name, value
};
void PrintTo(const ReplyRow& row, std::ostream* os) { *os << row.name; }

class ReplyRows : public ::testing::TestWithParam<ReplyRow> {};

TEST_P(ReplyRows, AreReadAsTheyCameWithinTheTimeOut) {
    const ReplyRow& row = GetParam();
    LoopbackServer server({row.server});
    CUT_HTTPClient client;
    client.SetReceiveTimeOut(1000);
    client.SetMaxBodySize(64 * 1024);
    EXPECT_EQ(client.GET((server.base() + "/f").c_str()), row.code);
    EXPECT_EQ(client.GetStatusCode(), row.status);
    EXPECT_EQ(client.GetBodyEnd(), row.end);
    if (row.body) {
        EXPECT_EQ(linesOf(client.GetBodyLines()), *row.body);
    }
    std::size_t kept = 0;
    for (const auto& line : linesOf(client.GetBodyLines())) kept += line.size() + 1;
    EXPECT_LE(kept, 64u * 1024);
    for (const auto& [name, value] : row.headers) EXPECT_EQ(client.GetHeaderValue(name), value) << name;
    EXPECT_FALSE(client.IsConnected());
}

const std::string k1500(1500, 'b');
const std::string k600(592, 'h');
using net::BodyEnd;

// Sends `piece` every 50 ms after the status line, for longer than the receive time-out.
Script trickle(std::string piece) {
    return [piece](Peer& p) {
        p.readRequest();
        p.send("HTTP/1.0 200 OK\r\n");
        for (int i = 0; i < 60 && p.send(i % 20 == 19 ? "\r\n" : piece); ++i) p.pause(50ms);
    };
}

Script endless() {
    return [](Peer& p) {
        p.readRequest();
        p.send("HTTP/1.0 200 OK\r\n\r\n");
        for (int i = 0; i < 25000 && p.send(std::string(4000, 'e') + "\n"); ++i) {
        }
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyRows, ::testing::Values(
    ReplyRow{"NotFoundPageKept", reply("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>\r\nnot here\r\n</html>\r\n"),
             0, 404, {{"<html>", "not here", "</html>"}}, BodyEnd::closed, {{"content-type", "text/html"}}},
    ReplyRow{"LongLinesWhole", reply("HTTP/1.0 200 OK\r\nX-Long: " + k600 + "\r\nY: z\r\n\r\n" + k1500 + "\r\nnext\r\n"),
             0, 200, {{k1500, "next"}}, BodyEnd::closed, {{"X-Long", k600}, {"Y", "z"}}},
    ReplyRow{"RedirectNotFollowed", reply("HTTP/1.0 302 Found\r\nLocation: /elsewhere\r\n\r\nmoved\n"), 0, 302, {{"moved"}}, BodyEnd::closed},
    ReplyRow{"RedirectWithoutLocation", reply("HTTP/1.0 302 Found\r\n\r\nmoved\n"), 0, 302, {{}}, BodyEnd::none},
    ReplyRow{"UnauthorizedEmpty", reply("HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\nsecret\n"), 0, 401, {{}}, BodyEnd::none},
    ReplyRow{"StatusWithoutBlank", reply("HTTP/1.0\r\n\r\nbody\n"), 0, 0, {{"body"}}, BodyEnd::closed},
    ReplyRow{"Garbage", reply("garbage\r\n\r\nbody\n"), 0, 0, {{"body"}}, BodyEnd::closed},
    ReplyRow{"StatusNotANumber", reply("HTTP/1.1 abc\r\n\r\nbody\n"), 0, 0, {{"body"}}, BodyEnd::closed},
    ReplyRow{"HeadersWithoutColonAndOddCase",
             reply("HTTP/1.0 200 OK\r\nNoColonHere\r\nLocation : x\r\ncontent-TYPE: \t text/plain  \r\n\r\nb\n"), 0, 200,
             {{"b"}}, BodyEnd::closed, {{"NoColonHere", std::nullopt}, {"Location", std::nullopt}, {"Content-Type", "text/plain"}}},
    ReplyRow{"CarriageReturnsOnly", reply("HTTP/1.0 200 OK\rA: b\r\r1\r2\r"), 0, 200, {{"1", "2"}}, BodyEnd::closed, {{"A", "b"}}},
    ReplyRow{"NoFinalLineEnd", reply("HTTP/1.0 200 OK\r\n\r\n1\n2"), 0, 200, {{"1", "2"}}, BodyEnd::closed},
    ReplyRow{"HeaderCutByClose", reply("HTTP/1.0 200 OK\r\nA: b"), 0, 200, {{}}, BodyEnd::closed, {{"A", "b"}}},
    ReplyRow{"NothingAtAll", reply(""), net::kReceiveFailed, 0, {{}}, BodyEnd::none},
    ReplyRow{"Silent", [](Peer& p) { p.waitForClose(); }, net::kReceiveTimeout, 0, {{}}, BodyEnd::none},
    ReplyRow{"TrickleInTheHeader", trickle("x"), 0, 200, std::nullopt, BodyEnd::timedOut},
    ReplyRow{"EndlessBody", endless(), 0, 200, std::nullopt, BodyEnd::limit}),
    [](const auto& info) { return std::string(info.param.name); });

class AnsweringClient : public CUT_HTTPClient {
public:
    bool OnNeedCredentials(const std::string& scheme, std::string& user, std::string& password) override {
        schemes.push_back(scheme);
        user = "Aladdin", password = "open sesame";
        return true;
    }
    bool OnRedirect(const std::string& url) override {
        redirects.push_back(url);
        return true;
    }
    std::vector<std::string> schemes, redirects;
};

TEST(HttpTest, BasicCredentialsGoOnANewConnectionAndItsHeaderIsRead) {
    std::string second;
    LoopbackServer server({reply("HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\nnope\n"), [&](Peer& p) {
        second = p.readRequest();
        p.send("HTTP/1.0 200 OK\r\nA: b\r\n\r\nwelcome\n");
    }});
    AnsweringClient client;
    client.SetReceiveTimeOut(1000);
    EXPECT_EQ(client.GET((server.base() + "/f").c_str()), 0);
    server.finish();
    EXPECT_EQ(client.schemes, std::vector<std::string>{"Basic"});
    EXPECT_EQ(second, "GET /f HTTP/1.0\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(client.GetStatusCode(), 200);
    EXPECT_EQ(linesOf(client.GetBodyLines()), std::vector<std::string>{"welcome"});
}

TEST(HttpTest, RedirectsStopAfterFive) {
    std::vector<Script> scripts;
    for (int i = 0; i < 7; ++i)
        scripts.push_back(reply("HTTP/1.0 302 Found\r\nLocation: /hop" + std::to_string(i) + "\r\n\r\nhop " + std::to_string(i) + "\n"));
    LoopbackServer server(std::move(scripts));
    AnsweringClient client;
    client.SetReceiveTimeOut(1000);
    EXPECT_EQ(client.GET((server.base() + "/f").c_str()), 0);
    EXPECT_EQ(client.redirects.size(), 5u);
    EXPECT_EQ(client.redirects.front(), server.base() + "/hop0");
    EXPECT_EQ(linesOf(client.GetBodyLines()), std::vector<std::string>{"hop 5"});
    EXPECT_EQ(server.accepted(), 6);
}

TEST(HttpTest, BodyIntoAFile) {
    LoopbackServer server({reply("HTTP/1.0 200 OK\r\n\r\nline 1\r\nline 2")});
    testutil::TempDir dir;
    CUT_HTTPClient client;
    client.SetReceiveTimeOut(1000);
    EXPECT_EQ(client.GET((server.base() + "/f").c_str(), (dir / "body").c_str()), 0);
    EXPECT_EQ(testutil::readFile(dir / "body"), "line 1\r\nline 2");
    EXPECT_EQ(client.GetBodyLines().GetCount(), 0u);
}

class UrlRefusals : public ::testing::TestWithParam<const char*> {};

TEST_P(UrlRefusals, FailWith45WithoutConnecting) {
    CUT_HTTPClient client;
    EXPECT_EQ(client.GET(GetParam()), net::kBadUrl) << (GetParam() ? GetParam() : "null");
}

const std::string kLongPath = "http://127.0.0.1:9/" + std::string(600, 'p');
const std::string kLongHost = "http://" + std::string(600, 'h') + "/";

INSTANTIATE_TEST_SUITE_P(Rows, UrlRefusals, ::testing::Values(
    nullptr, "", "http://", "http:///path", "http://:80/", "http://h:99999/", "http://h:abc/", "http://h:-1/",
    "http://h:/", "http://h:0/", "http://a b/", "http://h/x\r\nX-Injected: 1", "http://h/\x7F", "http://h/\tx",
    "http://[::1/", "http://[::1]x/", "http://::1/", "http://user@/", kLongPath.c_str(), kLongHost.c_str()));

TEST(Base64Test, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) EXPECT_EQ(CBase64::Encode(plain), encoded) << plain;
    EXPECT_EQ(CBase64::Encode(std::string("\xFF\xFE\x00", 3)), "//4A");
}

} // namespace
