// THttpResponse: one plain HTTP/1.1 GET over a POSIX socket, with a connect
// and a reply time-out, keeping the raw reply headers, the status code and the
// body. THttpReplyParser reads a reply from bytes as they arrive (status line,
// headers, and a body framed by Content-Length, chunks or the end of the
// connection), so the socket side and its tests share one parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Why a request failed (THttpResponse::Error).
enum class THttpError {
  None,
  BadUrl,             // no host, a port that is not 1..65535, or bytes a host name cannot hold
  UnsupportedScheme,  // https (there is no TLS here) or any scheme other than http
  Resolve,            // the host name was not found
  Connect,            // the connection was refused or the host is unreachable
  Timeout,            // no connection or no whole reply within the time-out
  Send,               // the request could not be sent
  Protocol,           // the reply is not HTTP, or its framing is broken
  TooLarge,           // the reply is larger than the limit
  Truncated,          // the connection ended before the reply was whole
};

const char* HttpErrorText(THttpError e);

// The parts of a URL that a request uses.
struct THttpUrl {
  std::string Scheme;  // lower case; empty when the URL has none
  std::string Host;
  int Port = 0;        // 0: the default port
  bool PortValid = true;
  std::string Path;    // from the first "/" after the host, query string included; "/" without one
};

class THttpReplyParser {
 public:
  static constexpr size_t kMaxHeaderBytes = 64 * 1024;
  static constexpr size_t kDefaultMaxBody = 64u * 1024 * 1024;

  explicit THttpReplyParser(size_t max_body = kDefaultMaxBody) : max_body_(max_body) {}

  // Takes the next bytes of the reply; false once the reply is broken or too
  // large (Error() says which). Bytes after a complete reply are ignored.
  bool Feed(std::string_view data);
  // The peer closed the connection: ends a body that runs to the close;
  // answers whether the reply is complete.
  bool Finish();

  bool Done() const { return state_ == State::Done; }
  THttpError Error() const { return error_; }

  int StatusCode = 0;
  std::string Headers;  // status line and header lines of the final reply, each ended by CR LF
  std::string Body;

 private:
  enum class State { StatusLine, HeaderLines, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done, Failed };
  enum class Framing { None, Length, Chunked, ToClose };

  bool Fail(THttpError e);
  bool Consume();
  // Takes one line (ended by LF, a CR before it dropped) from pending_ at
  // pos_; false when no whole line is there yet.
  bool TakeLine(std::string& line);
  bool OnStatusLine(const std::string& line);
  bool OnHeaderLine(const std::string& line);
  bool OnHeadersEnd();
  bool OnChunkSize(const std::string& line);
  bool AppendBody(std::string_view data);

  State state_ = State::StatusLine;
  Framing framing_ = Framing::None;
  THttpError error_ = THttpError::None;
  size_t max_body_;
  std::string pending_;      // bytes not yet consumed
  size_t pos_ = 0;           // how far pending_ is consumed during one Feed
  size_t header_bytes_ = 0;  // of the reply being read, interim replies included
  uint64_t remaining_ = 0;   // of the body (Length) or of the current chunk
  bool have_length_ = false;
  uint64_t length_ = 0;
  std::string transfer_encoding_;
  std::string last_header_;  // lower-case name of the last header, for folded lines
};

class THttpResponse {
 public:
  static constexpr int kDefaultConnectTimeoutMs = 5000;
  static constexpr int kDefaultReplyTimeoutMs = 20000;

  THttpResponse() = default;
  ~THttpResponse() { CloseHandles(); }
  THttpResponse(const THttpResponse&) = delete;
  THttpResponse& operator=(const THttpResponse&) = delete;

  // True when the request was sent and its reply read to the end, whatever
  // the status code. extra_headers: header lines to add, separated by CR LF.
  bool Get(const std::string& url, const std::string& extra_headers = std::string());
  // Closes the connection when one is open.
  void CloseHandles();
  // The scheme is cut off at its "//"; the host part runs to the first "/";
  // a ":" in it starts the port.
  static THttpUrl SplitUrl(std::string_view url);

  std::string Headers;
  std::string Body;
  int StatusCode = 200;  // 200 until a reply has been read
  THttpError Error = THttpError::None;

  // Resolving the name and connecting must end within ConnectTimeoutMs; the
  // whole reply must have come within ReplyTimeoutMs after that.
  int ConnectTimeoutMs = kDefaultConnectTimeoutMs;
  int ReplyTimeoutMs = kDefaultReplyTimeoutMs;
  size_t MaxBodyBytes = THttpReplyParser::kDefaultMaxBody;

 private:
  bool Fail(THttpError e);

  int Socket = -1;
};
