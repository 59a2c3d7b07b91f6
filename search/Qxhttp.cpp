/*
 * Carries out one plain HTTP GET. SplitUrl cuts the URL into its parts. Resolve and ConnectAny
 * then open a non-blocking socket within the connect deadline. SendAll writes a request line with
 * Host and Connection: close, and the bytes read back under the reply deadline are fed to
 * THttpReplyParser. The parser is a state machine over its pending_ bytes: status line, header
 * lines, then a body framed by Content-Length, by chunks or by the end of the connection, with
 * interim 1xx replies skipped. Every failure goes through THttpResponse::Fail, which closes the
 * socket and clears the reply, so Error alone tells what happened.
 */
#include "search/Qxhttp.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Clamped to poll's int range and never negative: a deadline 1500 ms ahead gives 1500, one already
// passed gives 0, so poll returns at once.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Waits for events on fd until the deadline; answers poll's count (0 on
// time-out, -1 on an error other than an interruption).
int PollUntil(int fd, short events, Clock::time_point deadline) {
  // The remaining time is taken again on each pass, so an interruption restarts the wait without
  // stretching it past the deadline.
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Name lookup with a time-out: getaddrinfo cannot be interrupted, so a named
// host is looked up on a short thread of its own; when the wait ends first,
// that thread frees its own answer when it returns.
struct Lookup {
  // Shared by the waiting caller and the lookup thread, always under mu; abandoned, set by the
  // caller on time-out, tells the thread to free its own answer.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  int rc = 0;
  addrinfo* result = nullptr;
};

struct AddrInfoFree {
  void operator()(addrinfo* a) const {
    if (a) freeaddrinfo(a);
  }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

THttpError Resolve(const std::string& host, int port, Clock::time_point deadline, AddrInfoPtr& out) {
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) == 0) {
    out.reset(res);
    return THttpError::None;
  }
  // Held by both sides, so the Lookup lives until whichever of the caller and the thread finishes
  // last.
  auto lookup = std::make_shared<Lookup>();
  try {
    // host and service are captured by value because a detached thread may outlive this call.
    std::thread([lookup, host, service] {
      addrinfo h{};
      h.ai_family = AF_UNSPEC;
      h.ai_socktype = SOCK_STREAM;
      h.ai_flags = AI_NUMERICSERV;
      addrinfo* r = nullptr;
      const int rc = getaddrinfo(host.c_str(), service.c_str(), &h, &r);
      // Under the lock exactly one side owns the answer: either the caller has not given up and
      // takes it, or the thread frees it.
      std::lock_guard<std::mutex> lock(lookup->mu);
      if (lookup->abandoned) {
        if (rc == 0 && r) freeaddrinfo(r);
        return;
      }
      lookup->rc = rc;
      lookup->result = rc == 0 ? r : nullptr;
      lookup->done = true;
      lookup->cv.notify_all();
    }).detach();
  } catch (const std::exception&) {
    return THttpError::Resolve;
  }
  std::unique_lock<std::mutex> lock(lookup->mu);
  // The predicate guards against spurious wake-ups; false comes back only when the deadline passes
  // with the lookup unfinished.
  if (!lookup->cv.wait_until(lock, deadline, [&] { return lookup->done; })) {
    lookup->abandoned = true;
    return THttpError::Timeout;
  }
  if (lookup->rc != 0 || !lookup->result) return THttpError::Resolve;
  out.reset(lookup->result);
  // Ownership moved to out; nulled so the answer is not held twice.
  lookup->result = nullptr;
  return THttpError::None;
}

// Connects to the first address that answers before the deadline; answers
// the socket, or -1 with the reason in err.
int ConnectAny(const addrinfo* list, Clock::time_point deadline, THttpError& err) {
  // Stays Connect when the list is empty or every address refuses.
  err = THttpError::Connect;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    // Non-blocking, so a slow connect is waited for by poll against the deadline rather than by
    // the kernel's own time-out.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      const int p = PollUntil(fd, POLLOUT, deadline);
      if (p == 0) {
        ::close(fd);
        err = THttpError::Timeout;
        return -1;  // the time is used up for every further address too
      }
      int so = 0;
      socklen_t len = sizeof so;
      // SO_ERROR gives the outcome of the pending connect; a poll error also counts as a failure
      // of this address, and the next one is tried.
      rc = (p > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len) == 0 && so == 0) ? 0 : -1;
    }
    if (rc == 0) return fd;
    ::close(fd);
  }
  return -1;
}

bool SendAll(int fd, std::string_view data, Clock::time_point deadline, THttpError& err) {
  while (!data.empty()) {
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; a partial send loops on the
    // rest.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer waits for POLLOUT; a poll error falls through to Send.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int p = PollUntil(fd, POLLOUT, deadline);
      if (p == 0) {
        err = THttpError::Timeout;
        return false;
      }
      if (p > 0) continue;
    }
    // Reached also when send answers 0 bytes.
    err = THttpError::Send;
    return false;
  }
  return true;
}

// The request target as it may stand on the request line: bytes that would
// end the line or the target (control bytes, blanks) and bytes above 127 are
// percent-encoded; everything else, "%" included, stays as given.
std::string RequestTarget(std::string_view path) {
  // For example "/a b" becomes "/a%20b" and a byte 0xC3 becomes "%C3".
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The caller's extra header lines, each ended by CR LF; empty lines are
// dropped so that they cannot end the header block early.
std::string ExtraHeaderLines(std::string_view extra) {
  std::string out;
  while (!extra.empty()) {
    // Splits on CR or LF alike: "A\r\nB" gives "A", then the empty piece between CR and LF, which
    // is dropped, then "B".
    const size_t nl = extra.find_first_of("\r\n");
    const std::string_view line = extra.substr(0, nl);
    if (!TrimBlanks(line).empty()) {
      out.append(line);
      out += "\r\n";
    }
    if (nl == std::string_view::npos) break;
    extra.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

const char* HttpErrorText(THttpError e) {
  switch (e) {
    case THttpError::None: return "no error";
    case THttpError::BadUrl: return "the URL names no usable host or port";
    case THttpError::UnsupportedScheme: return "only plain http is supported (no TLS for https)";
    case THttpError::Resolve: return "the host name was not found";
    case THttpError::Connect: return "the connection was refused or the host is unreachable";
    case THttpError::Timeout: return "the request timed out";
    case THttpError::Send: return "the request could not be sent";
    case THttpError::Protocol: return "the reply is not valid HTTP";
    case THttpError::TooLarge: return "the reply is too large";
    case THttpError::Truncated: return "the connection ended before the reply was complete";
  }
  // Reached for a value outside the enum's listed members.
  return "unknown error";
}

// ---------------------------------------------------------------------------
// Reply parser

bool THttpReplyParser::Fail(THttpError e) {
  // Once Failed, Feed and Finish answer false without reading anything more.
  state_ = State::Failed;
  error_ = e;
  return false;
}

bool THttpReplyParser::TakeLine(std::string& line) {
  // Only LF ends a line; a CR is dropped only right before it, and a lone CR stays in the line.
  const size_t nl = pending_.find('\n', pos_);
  if (nl == std::string::npos) return false;
  size_t end = nl;
  if (end > pos_ && pending_[end - 1] == '\r') --end;
  line.assign(pending_, pos_, end - pos_);
  pos_ = nl + 1;
  return true;
}

bool THttpReplyParser::AppendBody(std::string_view data) {
  // Written as a subtraction so the sum cannot overflow; Body never exceeds max_body_, so the
  // difference is never negative.
  if (data.size() > max_body_ - Body.size()) return Fail(THttpError::TooLarge);
  Body.append(data);
  return true;
}

bool THttpReplyParser::OnStatusLine(const std::string& line) {
  if (line.empty()) return true;  // blank lines before a status line are skipped
  // HTTP/d.d SP ddd [SP reason]
  if (line.size() < 12 || line.compare(0, 5, "HTTP/") != 0 || !IsDigit(line[5]) || line[6] != '.' ||
      !IsDigit(line[7]) || line[8] != ' ' || !IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11]) ||
      (line.size() > 12 && line[12] != ' '))
    return Fail(THttpError::Protocol);
  // Three digits give 0..999; anything below 100, e.g. "HTTP/1.1 099", is refused.
  StatusCode = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  if (StatusCode < 100) return Fail(THttpError::Protocol);
  // Headers and the framing state start over with each status line, so after an interim 1xx reply
  // only the final reply's headers remain.
  Headers = line + "\r\n";
  have_length_ = false;
  length_ = 0;
  transfer_encoding_.clear();
  last_header_.clear();
  state_ = State::HeaderLines;
  return true;
}

bool THttpReplyParser::OnHeaderLine(const std::string& line) {
  // The empty line ends the header block.
  if (line.empty()) return OnHeadersEnd();
  if (line[0] == ' ' || line[0] == '\t') {
    // A folded continuation: harmless for other headers, but a framing
    // header spread over lines is refused rather than guessed at.
    if (last_header_.empty() || last_header_ == "content-length" || last_header_ == "transfer-encoding")
      return Fail(THttpError::Protocol);
    Headers += line + "\r\n";
    return true;
  }
  const size_t colon = line.find(':');
  // A colon at position 0 would leave the name empty.
  if (colon == std::string::npos || colon == 0) return Fail(THttpError::Protocol);
  const std::string_view name(line.data(), colon);
  for (const char c : name)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return Fail(THttpError::Protocol);
  const std::string_view value = TrimBlanks(std::string_view(line).substr(colon + 1));
  last_header_ = LowerAscii(name);
  if (last_header_ == "content-length") {
    // One number, or a list of the same number repeated.
    std::string_view rest = value;
    do {
      const size_t comma = rest.find(',');
      const std::string_view item = TrimBlanks(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      // At most 18 digits keeps n below the uint64_t limit without an overflow check. "5, 5" is
      // accepted as 5; "5, 6" is refused.
      if (item.empty() || item.size() > 18) return Fail(THttpError::Protocol);
      uint64_t n = 0;
      for (const char c : item) {
        if (!IsDigit(c)) return Fail(THttpError::Protocol);
        n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      if (have_length_ && n != length_) return Fail(THttpError::Protocol);
      have_length_ = true;
      length_ = n;
    } while (!rest.empty());
  } else if (last_header_ == "transfer-encoding") {
    // Several Transfer-Encoding headers are joined with commas and judged as one list.
    if (!transfer_encoding_.empty()) transfer_encoding_ += ',';
    transfer_encoding_.append(value);
  }
  Headers += line + "\r\n";
  return true;
}

bool THttpReplyParser::OnHeadersEnd() {
  if (StatusCode < 200) {
    // 101 would switch to another protocol, which was never asked for; the
    // other interim replies come before the real one.
    if (StatusCode == 101) return Fail(THttpError::Protocol);
    state_ = State::StatusLine;
    return true;
  }
  // 204 and 304 never carry a body, whatever their headers say.
  if (StatusCode == 204 || StatusCode == 304) {
    state_ = State::Done;
    return true;
  }
  if (!transfer_encoding_.empty()) {
    // The request asks for no coding; chunks are the only one read.
    std::string_view rest = transfer_encoding_;
    int chunked = 0, other = 0;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string item = LowerAscii(TrimBlanks(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (item.empty()) continue;
      if (item == "chunked") ++chunked;
      else ++other;
    }
    // Exactly one "chunked" and nothing else: "gzip, chunked" and "chunked, chunked" are both
    // refused.
    if (chunked != 1 || other != 0) return Fail(THttpError::Protocol);
    framing_ = Framing::Chunked;
    state_ = State::ChunkSize;
    return true;
  }
  // Content-Length counts only when no Transfer-Encoding was given.
  if (have_length_) {
    if (length_ > max_body_) return Fail(THttpError::TooLarge);
    framing_ = Framing::Length;
    remaining_ = length_;
    state_ = length_ == 0 ? State::Done : State::Body;
    return true;
  }
  // With neither header the body runs to the close, and only Finish ends it.
  framing_ = Framing::ToClose;
  state_ = State::Body;
  return true;
}

bool THttpReplyParser::OnChunkSize(const std::string& line) {
  size_t i = 0;
  uint64_t size = 0;
  // The size is checked against max_body_ after each digit, so a long run of hex digits cannot
  // overflow; "1A" gives 26.
  while (i < line.size() && HexValue(line[i]) >= 0) {
    size = size * 16 + static_cast<uint64_t>(HexValue(line[i]));
    if (size > max_body_) return Fail(THttpError::TooLarge);
    ++i;
  }
  if (i == 0) return Fail(THttpError::Protocol);
  // Blanks, then optional chunk extensions after ";", which are ignored.
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] != ';') return Fail(THttpError::Protocol);
  if (size == 0) {
    state_ = State::Trailers;
    return true;
  }
  // The chunk must fit in what the body may still take.
  if (size > max_body_ - Body.size()) return Fail(THttpError::TooLarge);
  remaining_ = size;
  state_ = State::ChunkData;
  return true;
}

bool THttpReplyParser::Feed(std::string_view data) {
  if (state_ == State::Done) return true;
  if (state_ == State::Failed) return false;
  pending_.append(data);
  pos_ = 0;
  const bool ok = Consume();
  // Bytes after a complete or failed reply are dropped; otherwise only the consumed prefix goes,
  // and a partial line waits for the next Feed.
  if (state_ == State::Done || state_ == State::Failed) pending_.clear();
  else pending_.erase(0, pos_);
  pos_ = 0;
  return ok;
}

// Reads as far as pending_ goes from pos_; consumed bytes are dropped by the
// caller in one go, so many small lines or chunks cost no repeated copying.
bool THttpReplyParser::Consume() {
  std::string line;
  for (;;) {
    const size_t avail = pending_.size() - pos_;
    switch (state_) {
      case State::Done:
        return true;
      case State::Failed:
        return false;
      case State::Body:
      case State::ChunkData: {
        if (avail == 0) return true;
        size_t n = avail;
        // Length and chunk framing take at most remaining_; a to-close body takes all that is
        // there.
        if (framing_ != Framing::ToClose && remaining_ < n) n = static_cast<size_t>(remaining_);
        if (!AppendBody(std::string_view(pending_).substr(pos_, n))) return false;
        pos_ += n;
        if (framing_ == Framing::ToClose) return true;
        remaining_ -= n;
        // Chunk data is followed by its own CR LF, which ChunkDataEnd expects.
        if (remaining_ == 0) state_ = state_ == State::Body ? State::Done : State::ChunkDataEnd;
        break;
      }
      case State::StatusLine:
      case State::HeaderLines:
      case State::Trailers: {
        const size_t before = pos_;
        if (!TakeLine(line)) {
          // An unfinished line counts toward the limit too, so a header with no LF cannot grow
          // pending_ without bound.
          if (header_bytes_ + avail > kMaxHeaderBytes) return Fail(THttpError::TooLarge);
          return true;
        }
        // header_bytes_ is never reset by a new status line, so interim replies and trailers share
        // one 64 KiB limit.
        header_bytes_ += pos_ - before;
        if (header_bytes_ > kMaxHeaderBytes) return Fail(THttpError::TooLarge);
        if (state_ == State::StatusLine) {
          if (!OnStatusLine(line)) return false;
        } else if (state_ == State::HeaderLines) {
          if (!OnHeaderLine(line)) return false;
        } else if (line.empty()) {
          // Trailer lines are read and discarded; the empty line after them ends the reply.
          state_ = State::Done;
        }
        break;
      }
      case State::ChunkSize:
      case State::ChunkDataEnd: {
        // A chunk-size line with its extensions stays short in any real reply.
        constexpr size_t kMaxChunkLine = 4096;
        if (!TakeLine(line)) {
          if (avail > kMaxChunkLine + 1) return Fail(THttpError::Protocol);  // + its CR
          return true;
        }
        if (line.size() > kMaxChunkLine) return Fail(THttpError::Protocol);
        if (state_ == State::ChunkDataEnd) {
          // The line after chunk data must be empty.
          if (!line.empty()) return Fail(THttpError::Protocol);
          state_ = State::ChunkSize;
        } else if (!OnChunkSize(line)) {
          return false;
        }
        break;
      }
    }
  }
}

bool THttpReplyParser::Finish() {
  if (state_ == State::Done) return true;
  if (state_ == State::Failed) return false;
  if (state_ == State::Body && framing_ == Framing::ToClose) {
    state_ = State::Done;
    return true;
  }
  // Any other state ends early: for example, Content-Length 100 with 60 bytes received is
  // Truncated.
  return Fail(THttpError::Truncated);
}

// ---------------------------------------------------------------------------
// THttpResponse

THttpUrl THttpResponse::SplitUrl(std::string_view url) {
  THttpUrl u;
  std::string_view rest = url;
  // The scheme is what stands before a "://" at the front; a "//" further
  // on belongs to the path.
  const size_t slashes = rest.find("//");
  if (slashes != std::string_view::npos) {
    bool scheme = slashes == 0;
    if (slashes > 1 && rest[slashes - 1] == ':') {
      const std::string_view name = rest.substr(0, slashes - 1);
      scheme = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
      for (const char c : name)
        if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.'))
          scheme = false;
      if (scheme) u.Scheme = LowerAscii(name);
    }
    if (scheme) rest.remove_prefix(slashes + 2);
  }
  const size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  u.Path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
  const size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    host = host.substr(0, colon);
    int n = 0;
    for (const char c : port) {
      // Checking n before each multiply keeps it from overflowing. "70000" ends the loop at 70000
      // and is refused just below; "h:" with an empty port leaves Port 0, the default.
      if (!IsDigit(c) || n > 65535) {
        u.PortValid = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (n > 65535) u.PortValid = false;
    if (u.PortValid) u.Port = n;
  }
  u.Host = std::string(host);
  return u;
}

void THttpResponse::CloseHandles() {
  if (Socket >= 0) ::close(Socket);
  Socket = -1;
}

// StatusCode goes back to 200, as for a request never made, so only Error tells of the failure.
bool THttpResponse::Fail(THttpError e) {
  CloseHandles();
  Error = e;
  Headers.clear();
  Body.clear();
  StatusCode = 200;
  return false;
}

bool THttpResponse::Get(const std::string& url, const std::string& extra_headers) {
  // A response may be reused: each call starts from a cleared state.
  CloseHandles();
  Headers.clear();
  Body.clear();
  StatusCode = 200;
  Error = THttpError::None;

  const THttpUrl u = SplitUrl(url);
  // A scheme other than http is refused, never sent as plain HTTP.
  if (!u.Scheme.empty() && u.Scheme != "http") return Fail(THttpError::UnsupportedScheme);
  if (u.Host.empty() || !u.PortValid) return Fail(THttpError::BadUrl);
  for (const char ch : u.Host) {
    const auto c = static_cast<unsigned char>(ch);
    // '@' is refused, so a host part with user information is never taken for a host.
    if (c <= 0x20 || c == 0x7F || ch == '@') return Fail(THttpError::BadUrl);
  }
  // Port 0 means the default port, 80.
  const int port = u.Port ? u.Port : 80;

  // A timeout of 0 or less makes the deadline now; RemainingMs then gives 0 and nothing is waited
  // for.
  const auto connect_deadline = Clock::now() + std::chrono::milliseconds(ConnectTimeoutMs > 0 ? ConnectTimeoutMs : 0);
  AddrInfoPtr addrs;
  if (const THttpError e = Resolve(u.Host, port, connect_deadline, addrs); e != THttpError::None) return Fail(e);
  THttpError err = THttpError::None;
  // Resolve and ConnectAny share one deadline, so a slow lookup leaves less time for the connect.
  Socket = ConnectAny(addrs.get(), connect_deadline, err);
  if (Socket < 0) return Fail(err);

  std::string request = "GET " + RequestTarget(u.Path) + " HTTP/1.1\r\nHost: " + u.Host;
  // The port is named in Host only when it differs from 80.
  if (u.Port && u.Port != 80) request += ":" + std::to_string(u.Port);
  request += "\r\nConnection: close\r\n";
  request += ExtraHeaderLines(extra_headers);
  request += "\r\n";

  // The reply deadline starts after the connect and covers both the send and the whole read.
  const auto reply_deadline = Clock::now() + std::chrono::milliseconds(ReplyTimeoutMs > 0 ? ReplyTimeoutMs : 0);
  if (!SendAll(Socket, request, reply_deadline, err)) return Fail(err);

  THttpReplyParser parser(MaxBodyBytes);
  char buf[16384];
  while (!parser.Done()) {
    const int p = PollUntil(Socket, POLLIN, reply_deadline);
    if (p == 0) return Fail(THttpError::Timeout);
    // A poll error is reported as a reply cut short.
    if (p < 0) return Fail(THttpError::Truncated);
    // A recv that answers EAGAIN or EINTR after POLLIN goes back to poll under the same deadline.
    const ssize_t n = ::recv(Socket, buf, sizeof buf, 0);
    if (n > 0) {
      if (!parser.Feed(std::string_view(buf, static_cast<size_t>(n)))) return Fail(parser.Error());
    } else if (n == 0) {
      // After a close, Finish either completes a body that runs to the close, which ends the loop,
      // or fails.
      if (!parser.Finish()) return Fail(parser.Error());
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return Fail(THttpError::Truncated);
    }
  }
  // The socket is closed before the reply is moved out of the parser.
  CloseHandles();
  Headers = std::move(parser.Headers);
  Body = std::move(parser.Body);
  StatusCode = parser.StatusCode;
  return true;
}
