// The HTTP GET client: URL parts, reply parsing in any split of the bytes,
// and requests against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include "search/Qxhttp.h"
#include "tests/gds/FakeGds.h"
#include "tests/support/TestEnv.h"

namespace {

// Each case pins what SplitUrl returns. The scheme comes back in lower case, so "HTTPS" gives
// "https", and it is empty when absent. A missing port reads as 0 with PortValid still true. A
// missing path becomes "/". A port of 99999 or "8a" only clears PortValid.
TEST(HttpUrl, SplitsHostPortAndPath) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    bool port_valid;
    const char* path;
  } cases[] = {
      {"http://127.0.0.1:4664/search?q=a&b=c", "http", "127.0.0.1", 4664, true, "/search?q=a&b=c"},
      {"127.0.0.1:4664/search?q=a&b=c", "", "127.0.0.1", 4664, true, "/search?q=a&b=c"},
      {"http://example.org", "http", "example.org", 0, true, "/"},
      {"example.org:81", "", "example.org", 81, true, "/"},
      {"HTTPS://h/x", "https", "h", 0, true, "/x"},
      {"//h/x", "", "h", 0, true, "/x"},
      // A "//" in the path is no scheme.
      {"localhost:8080/a//b", "", "localhost", 8080, true, "/a//b"},
      {"http://h:99999/", "http", "h", 0, false, "/"},
      {"http://h:8a/", "http", "h", 0, false, "/"},
  };
  for (const auto& c : cases) {
    const THttpUrl u = THttpResponse::SplitUrl(c.url);
    EXPECT_EQ(u.Scheme, c.scheme) << c.url;
    EXPECT_EQ(u.Host, c.host) << c.url;
    EXPECT_EQ(u.PortValid, c.port_valid) << c.url;
    // A port flagged invalid has no value pinned, so its Port is not compared.
    if (c.port_valid) {
      EXPECT_EQ(u.Port, c.port) << c.url;
    }
    EXPECT_EQ(u.Path, c.path) << c.url;
  }
}

// One reply's bytes and its expected outcome. With error None the parser must end Done with this
// status and body; otherwise a Feed or the Finish must return false with that error. The fields
// after close_after have defaults, so failing cases give only name, bytes, close_after and error.
struct ReplyCase {
  const char* name;
  std::string bytes;
  bool close_after;  // the peer closes after the bytes
  THttpError error = THttpError::None;  // None: the reply is whole
  int status = 0;
  std::string body = {};
};

// Feeds the bytes whole and one at a time; both must come out the same.
void CheckReply(const ReplyCase& c, size_t max_body = THttpReplyParser::kDefaultMaxBody) {
  // Each case runs twice: fed whole, then one byte per Feed. Every state the parser carries
  // between calls, such as a half header line, a chunk size or a CR awaiting its LF, is then
  // crossed at each byte boundary.
  for (const bool bytewise : {false, true}) {
    THttpReplyParser p(max_body);
    bool ok = true;
    if (bytewise) {
      // The loop stops at the first false, so the error checked is the first one reported.
      for (size_t i = 0; i < c.bytes.size() && ok; ++i) ok = p.Feed(std::string_view(c.bytes).substr(i, 1));
    } else {
      ok = p.Feed(c.bytes);
    }
    // Finish tells the parser the peer closed. Only then can a body framed by the close end, or a
    // cut reply be seen as Truncated.
    if (ok && c.close_after) ok = p.Finish();
    const std::string where = std::string(c.name) + (bytewise ? " (bytewise)" : "");
    if (c.error == THttpError::None) {
      EXPECT_TRUE(ok && p.Done()) << where << ": " << HttpErrorText(p.Error());
      EXPECT_EQ(p.StatusCode, c.status) << where;
      EXPECT_EQ(p.Body, c.body) << where;
    } else {
      EXPECT_FALSE(ok) << where;
      EXPECT_EQ(p.Error(), c.error) << where << ": " << HttpErrorText(p.Error());
    }
  }
}

// "helloEXTRA" under length 5 gives "hello": bytes past the length are not body. Chunk sizes are
// hex, so "A " is ten bytes, " world and". Chunked framing is used even beside Content-Length 2,
// and the 100 reply is skipped for the 404 after it.
TEST(HttpReply, FramingsGiveTheBody) {
  const ReplyCase cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, THttpError::None, 200, "hello"},
      {"repeated length", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello", false, THttpError::None, 200,
       "hello"},
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\nA \r\n world and\r\n0\r\nX-T: 1\r\n\r\n",
       false, THttpError::None, 200, "hello world and"},
      {"chunked wins over length",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false,
       THttpError::None, 200, "abc"},
      {"bare line feeds", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n", false, THttpError::None,
       200, "abc"},
      {"to close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nabc\r\ndef", true, THttpError::None, 200, "abc\r\ndef"},
      {"empty to close", "HTTP/1.0 200 OK\r\n\r\n", true, THttpError::None, 200, ""},
      {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, THttpError::None, 200, ""},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, THttpError::None, 204, ""},
      {"interim reply first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno",
       false, THttpError::None, 404, "no"},
      {"status without reason", "HTTP/1.1 500\r\nContent-Length: 1\r\n\r\nx", false, THttpError::None, 500, "x"},
  };
  for (const auto& c : cases) CheckReply(c);

  THttpReplyParser p;
  // The interim reply's "A: 1" must not reach Headers, and the blanks around "2" are kept. The
  // final reply has no length, so Finish ends its body "x".
  ASSERT_TRUE(p.Feed("HTTP/1.1 100 Continue\r\nA: 1\r\n\r\nHTTP/1.1 200 OK\nB:  2 \n\nx"));
  ASSERT_TRUE(p.Finish());
  EXPECT_EQ(p.Headers, "HTTP/1.1 200 OK\r\nB:  2 \r\n");  // the final reply's lines, CR LF after each
}

TEST(HttpReply, BrokenRepliesFail) {
  // Protocol cases fail while feeding, with close_after false. Truncated cases need close_after,
  // since a cut reply is only known at Finish. "5, 6" fails where "5, 5" above passed, and a 101
  // reply is refused.
  const THttpError P = THttpError::Protocol, T = THttpError::Truncated;
  const ReplyCase cases[] = {
      {"not http", "garbage\r\n\r\n", false, P},
      {"short status", "HTTP/1.1 20\r\n\r\n", false, P},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", false, P},
      {"list of lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\nhello", false, P},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, P},
      {"blank in header name", "HTTP/1.1 200 OK\r\nContent-Length : 1\r\n\r\nx", false, P},
      {"header without colon", "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n", false, P},
      {"folded length", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n 2\r\n\r\nx", false, P},
      {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, P},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, P},
      {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", false, P},
      {"protocol switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, P},
      {"empty", "", true, T},
      {"headers cut", "HTTP/1.1 200 OK\r\nContent-Le", true, T},
      {"length body cut", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, T},
      {"chunks cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true, T},
  };
  for (const auto& c : cases) CheckReply(c);
}

TEST(HttpReply, LimitsHold) {
  const THttpError L = THttpError::TooLarge;
  // With a body limit of 10: length 11 fails from the header alone, before any body byte. Chunks 6
  // and 6 fail at the second size, since 12 exceeds 10. A hex size too big to hold is reported as
  // TooLarge, not Protocol. A header line of 70000 bytes that never ends fails the same way.
  const ReplyCase cases[] = {
      {"length over limit", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", false, L},
      {"chunks over limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\n", false, L},
      {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFF\r\n", false, L},
      {"to close over limit", "HTTP/1.0 200 OK\r\n\r\n0123456789A", false, L},
      {"endless headers", "HTTP/1.1 200 OK\r\n" + std::string(70000, 'a'), false, L},
  };
  for (const auto& c : cases) CheckReply(c, 10);
  // A body of exactly 10 bytes passes, so the limit itself is allowed.
  CheckReply({"at the limit", "HTTP/1.0 200 OK\r\n\r\n0123456789", true, THttpError::None, 200, "0123456789"}, 10);
}

class HttpServerTest : public ::testing::Test {
 protected:
  // Writes text to "body.xml" in the test folder and returns the path that the fake server takes
  // after "--body".
  std::string Body(const std::string& text) { return env_.WriteFile("body.xml", text); }
  fwtest::TestEnv env_;
};

TEST_F(HttpServerTest, EveryFramingReadsTheSameBody) {
  // 300 results at about 35 bytes each make a body of some ten thousand bytes, served once per
  // framing.
  std::string text = "<?xml version=\"1.0\"?>\n<results>";
  for (int i = 0; i < 300; ++i) text += "<result><doc_id>" + std::to_string(i) + "</doc_id></result>";
  text += "</results>\n";
  const std::string body = Body(text);
  for (const char* framing : {"length", "chunked", "close"}) {
    fwtest::FakeGdsService server(env_, {"--body", body, "--framing", framing});
    ASSERT_GT(server.Port(), 0);
    THttpResponse http;
    ASSERT_TRUE(http.Get(server.Url("/x?q=1"))) << framing << ": " << HttpErrorText(http.Error);
    EXPECT_EQ(http.StatusCode, 200) << framing;
    EXPECT_EQ(http.Body, text) << framing;
    // Headers starts with the status line of the final reply.
    EXPECT_EQ(http.Headers.rfind("HTTP/1.", 0), 0u) << framing;
    if (std::string(framing) == "chunked") {
      EXPECT_NE(http.Headers.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    }
    // The server's log holds one line per request: the target as received.
    EXPECT_EQ(server.Log(), "/x?q=1\n") << framing;
  }
}

TEST_F(HttpServerTest, ErrorStatusIsReadAndReturned) {
  fwtest::FakeGdsService server(env_, {"--body", Body("not here"), "--status", "404"});
  THttpResponse http;
  ASSERT_TRUE(http.Get(server.Url("/missing")));
  EXPECT_EQ(http.StatusCode, 404);
  EXPECT_EQ(http.Body, "not here");
  // A named host is looked up (and, when it also names an address nothing
  // listens on, the next address is tried).
  ASSERT_TRUE(http.Get("http://localhost:" + std::to_string(server.Port()) + "/again"));
  EXPECT_EQ(http.StatusCode, 404);
}

TEST_F(HttpServerTest, FailuresAreReportedNotHung) {
  THttpResponse http;
  // A refused connect fails with Connect and leaves Body empty and StatusCode at 200. Callers must
  // check the return or Error, not the status.
  EXPECT_FALSE(http.Get("http://127.0.0.1:" + std::to_string(fwtest::ClosedPort()) + "/"));
  EXPECT_EQ(http.Error, THttpError::Connect);
  EXPECT_TRUE(http.Body.empty());
  EXPECT_EQ(http.StatusCode, 200);

  fwtest::SilentServer silent;
  // The timeout bounds the wait for a server that accepts but never answers. It stays set on http
  // for the requests below.
  http.ReplyTimeoutMs = 300;
  EXPECT_FALSE(http.Get("http://127.0.0.1:" + std::to_string(silent.Port()) + "/"));
  EXPECT_EQ(http.Error, THttpError::Timeout);

  // A server that answers with something else than HTTP.
  fwtest::FakeGdsService junk(env_, {"--raw", env_.WriteFile("junk", "SSH-2.0-OpenSSH\r\n")});
  EXPECT_FALSE(http.Get(junk.Url("/")));
  EXPECT_EQ(http.Error, THttpError::Protocol);

  // An empty host, a hex port and a blank in the host each fail as BadUrl.
  for (const char* bad : {"http://:80/", "http://h:0x50/", "http://a b/"}) {
    EXPECT_FALSE(http.Get(bad)) << bad;
    EXPECT_EQ(http.Error, THttpError::BadUrl) << bad;
  }
}

TEST_F(HttpServerTest, OnlyPlainHttpIsSent) {
  fwtest::FakeGdsService server(env_, {"--body", Body("x")});
  const std::string hostport = "127.0.0.1:" + std::to_string(server.Port());
  THttpResponse http;
  for (const std::string scheme : {"https", "ftp", "file"}) {
    // The scheme is refused before any connect, which the empty log below proves.
    EXPECT_FALSE(http.Get(scheme + "://" + hostport + "/")) << scheme;
    EXPECT_EQ(http.Error, THttpError::UnsupportedScheme) << scheme;
  }
  EXPECT_EQ(server.Log(), "");  // nothing reached the server
  // Bytes that would split the request line are encoded.
  ASSERT_TRUE(http.Get("http://" + hostport + "/a b\r\nX-Evil: 1\xE9"));
  EXPECT_EQ(server.Log(), "/a%20b%0D%0AX-Evil:%201%E9\n");
}

// fwtool prints the body to standard output and exits 0. On a 404 it still prints the body, exits
// 1 and names the status on standard error.
TEST_F(HttpServerTest, FwtoolPrintsTheBody) {
  fwtest::FakeGdsService server(env_, {"--body", Body("<r>body</r>"), "--framing", "chunked"});
  std::string out, err;
  EXPECT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "http", "get", server.Url("/q")}, &out, "", &err), 0)
      << err;
  EXPECT_EQ(out, "<r>body</r>");
  fwtest::FakeGdsService missing(env_, {"--body", Body("gone"), "--status", "404"});
  EXPECT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "http", "get", missing.Url("/")}, &out, "", &err), 1);
  EXPECT_EQ(out, "gone");
  EXPECT_NE(err.find("404"), std::string::npos);
  // An https URL exits 1 with "TLS" in the message. Port 1 is never reached, since the scheme is
  // refused before any connect.
  EXPECT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "http", "get", "https://127.0.0.1:1/"}, &out, "", &err),
            1);
  EXPECT_NE(err.find("TLS"), std::string::npos);
}

}  // namespace
