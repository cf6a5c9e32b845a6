// The request-head check on its own: malformed and hostile heads are refused with
// the right reason, good ones are read for what the loop needs, and a refusal's
// bytes are framed the same for every caller.
#include <gtest/gtest.h>

#include <string>

#include "net/head.hpp"

namespace tavelo {
namespace {

// Small limits, so the oversize cases stay readable.
constexpr HeadLimits kLimits{/*max_head_bytes*/ 1024, /*max_header_count*/ 10, /*max_target_bytes*/ 256,
                             /*max_body_bytes*/ 1000};

// The default header is a single Host line. For example, head("GET /") gives "GET /\r\nHost:
// a\r\n\r\n". An HTTP/1.1 head built this way passes the Host check unless the caller overrides
// the headers.
std::string head(const std::string& request_line, const std::string& headers = "Host: a\r\n") {
  return request_line + "\r\n" + headers + "\r\n";
}

std::string get(const std::string& headers) { return head("GET / HTTP/1.1", headers); }

TEST(RequestHead, MalformedOrUnboundedHeadsAreRefused) {
  // Eleven headers are one more than the max_header_count of 10.
  std::string eleven_headers;
  for (int i = 0; i < 11; ++i) eleven_headers += "X-" + std::to_string(i) + ": a\r\n";
  // Each case holds a label for failure messages, the raw bytes, the refusal expected and the
  // status that status_of must map it to.
  struct Case {
    const char* what;
    std::string bytes;
    FrontRefusal why;
    int status;
  } cases[] = {
      {"two different lengths", get("Content-Length: 2\r\nContent-Length: 3\r\n"), FrontRefusal::bad_length, 400},
      {"negative length", get("Content-Length: -1\r\n"), FrontRefusal::bad_length, 400},
      {"signed length", get("Content-Length: +5\r\n"), FrontRefusal::bad_length, 400},
      {"empty length", get("Content-Length:\r\n"), FrontRefusal::bad_length, 400},
      {"hexadecimal length", get("Content-Length: 0x10\r\n"), FrontRefusal::bad_length, 400},
      {"two numbers in one length", get("Content-Length: 1, 1\r\n"), FrontRefusal::bad_length, 400},
      {"length of 16 digits", get("Content-Length: 1000000000000000\r\n"), FrontRefusal::bad_length, 400},
      {"chunked", get("Transfer-Encoding: chunked\r\n"), FrontRefusal::chunked, 411},
      {"any transfer coding", get("Content-Length: 4\r\ntransfer-encoding: identity\r\n"), FrontRefusal::chunked, 411},
      {"gzip body", get("Content-Encoding: gzip\r\nContent-Length: 4\r\n"), FrontRefusal::compressed, 415},
      {"brotli body", get("CONTENT-ENCODING: br\r\n"), FrontRefusal::compressed, 415},
      {"a second Host", get("Host: a\r\nHost: evil.example\r\n"), FrontRefusal::second_host, 400},
      {"the same Host twice", get("Host: a\r\nhost: A\r\n"), FrontRefusal::second_host, 400},
      {"control byte in the target", head("GET /a\x01 HTTP/1.1"), FrontRefusal::bad_request, 400},
      {"DEL in the target", head("GET /a\x7f HTTP/1.1"), FrontRefusal::bad_request, 400},
      {"space in the target", head("GET /a b HTTP/1.1"), FrontRefusal::bad_request, 400},
      {"tab in the target", head("GET /a\tb HTTP/1.1"), FrontRefusal::bad_request, 400},
      {"no target", head("GET HTTP/1.1"), FrontRefusal::bad_request, 400},
      {"unknown version", head("GET / HTTP/2.0"), FrontRefusal::bad_request, 400},
      {"no version", head("GET /"), FrontRefusal::bad_request, 400},
      {"separator in the method", head("GE(T / HTTP/1.1"), FrontRefusal::bad_request, 400},
      {"header without colon", get("Host a\r\n"), FrontRefusal::bad_request, 400},
      {"header without name", get(": a\r\n"), FrontRefusal::bad_request, 400},
      {"folded header line", get("Host: a\r\n folded: b\r\n"), FrontRefusal::bad_request, 400},
      {"control byte in a value", get("X-A: a\x01z\r\n"), FrontRefusal::bad_request, 400},
      {"line feed alone in a value", get("X-A: a\nHost: b\r\n"), FrontRefusal::bad_request, 400},
      {"target one byte too long", head("GET /" + std::string(256, 'a') + " HTTP/1.1"), FrontRefusal::target_too_long,
       414},
      {"one header too many", get(eleven_headers), FrontRefusal::too_many_headers, 431},
      {"oversize header line", get("X-A: " + std::string(1100, 'a') + "\r\n"), FrontRefusal::head_too_large, 431},
      {"oversize request line", head("GET /" + std::string(1100, 'a') + " HTTP/1.1"), FrontRefusal::head_too_large,
       431},
      {"no end within the cap", "GET / HTTP/1.1\r\nX-A: " + std::string(1100, 'a'), FrontRefusal::head_too_large, 431},
      {"body one byte over the cap", get("Content-Length: 1001\r\n"), FrontRefusal::body_too_large, 413},
      {"unknown expectation", get("Expect: 200-ok\r\n"), FrontRefusal::expectation, 417},
      {"HTTP/1.1 without Host", get("X-A: a\r\n"), FrontRefusal::no_host, 400},
  };
  // Each case must be refused for the listed reason, and the refusal must map to the listed
  // status.
  for (const auto& c : cases) {
    RequestHead h = read_head(c.bytes, kLimits);
    ASSERT_TRUE(h.refusal.has_value()) << c.what;
    EXPECT_EQ(*h.refusal, c.why) << c.what;
    EXPECT_EQ(status_of(*h.refusal), c.status) << c.what;
  }
}

TEST(RequestHead, GoodHeadsUpToEveryLimitAreRead) {
  std::string ten_headers = "Host: a\r\n";
  for (int i = 1; i < 10; ++i) ten_headers += "X-" + std::to_string(i) + ": a\r\n";
  std::string full = get("Host: a\r\nX-A: \r\n");
  // The padding goes in just before the final "\r\n\r\n", into the empty X-A value. The base head
  // is 34 bytes, so 990 bytes of 'a' bring it to exactly 1024.
  full.insert(full.size() - 4, std::string(1024 - full.size(), 'a'));  // exactly max_head_bytes
  for (const std::string& bytes :
       {get("Host: a\r\n"), get(ten_headers), head("GET /" + std::string(255, 'a') + " HTTP/1.1"), full,
        get("Host: a\r\nContent-Length: 1000\r\n"), get("Host: a\r\nContent-Length: 7\r\ncontent-length: 7\r\n"),
        get("Host: a\r\nContent-Encoding: Identity\r\n"), get("Host: a\r\nContent-Length: 00012\r\n"),
        head("GET / HTTP/1.0", "")}) {
    RequestHead h = read_head(bytes, kLimits);
    EXPECT_FALSE(h.refusal.has_value()) << bytes.substr(0, 80);
    // size counts the whole head, including the blank line that ends it.
    EXPECT_EQ(h.size, bytes.size()) << bytes.substr(0, 80);
  }
}

// Each of these byte strings is refused as bad_request on the bytes seen so far: binary bytes that
// are not text, lines ended by a bare LF, and a head that opens with a blank line.
TEST(RequestHead, WhatCannotBeAHeadIsRefusedBeforeItsEnd) {
  // Refused on the bytes so far, without waiting for the blank line (or the deadline).
  for (const std::string& bytes : {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                                   std::string("GET / HTTP/1.1\nHost: a\n"), std::string("GET / HTTP/1.1\n\n"),
                                   std::string("\r\nGET / HTTP/1.1\r\n")}) {
    RequestHead h = read_head(bytes, kLimits);
    ASSERT_TRUE(h.refusal.has_value()) << bytes;
    EXPECT_EQ(*h.refusal, FrontRefusal::bad_request) << bytes;
  }
  // Arriving in pieces: the bare LF is found in the piece that brings it.
  std::string part = "GET / HTTP/1.1\r\nHost: a\r\n";
  EXPECT_FALSE(read_head(part, kLimits).refusal.has_value());
  // The third argument is the offset where the earlier scan stopped. Resuming there still catches
  // the bare LF that the new bytes bring.
  EXPECT_TRUE(read_head(part + "X-A: b\n", kLimits, part.size()).refusal.has_value());
}

// The host is lower-cased while the origin is kept as sent. The spaces around 12 are trimmed. size
// stops at the blank line, so the body and the pipelined request that follow are not counted.
TEST(RequestHead, TellsWhatTheLoopNeeds) {
  const std::string first = "POST /api/x?y=1 HTTP/1.1\r\nhOsT: Tavelo.LOCALHOST:18470\r\n"
                            "Origin: http://Page.example\r\nContent-Length:  12 \r\n\r\n";
  // Pipelined: the body and the next request follow the head.
  RequestHead h = read_head(first + "hello world!GET / HTTP/1.1\r\n\r\n", kLimits);
  ASSERT_FALSE(h.refusal.has_value());
  EXPECT_EQ(h.size, first.size());
  EXPECT_EQ(h.method, "POST");
  EXPECT_EQ(h.target, "/api/x?y=1");
  EXPECT_EQ(h.version, "HTTP/1.1");
  EXPECT_EQ(h.host, "tavelo.localhost:18470");
  EXPECT_EQ(h.origin, "http://Page.example");
  EXPECT_EQ(h.body_len, 12u);
  EXPECT_FALSE(h.wants_close);
  EXPECT_FALSE(h.expect_continue);

  // HTTP/1.0 closes unless it sends Keep-Alive. In HTTP/1.1, a close token anywhere in the comma
  // list wins, whatever its case.
  struct Close {
    std::string bytes;
    bool wants_close;
  } closes[] = {
      {head("GET / HTTP/1.0"), true},
      {head("GET / HTTP/1.0", "Connection: Keep-Alive\r\n"), false},
      {get("Connection: close\r\n"), true},
      {get("Connection: keep-alive, CLOSE\r\n"), true},
      {get("Connection: keep-alive\r\n"), false},
  };
  // Only wants_close is checked for each of these heads.
  for (const auto& c : closes) EXPECT_EQ(read_head(c.bytes, kLimits).wants_close, c.wants_close) << c.bytes;

  // The Expect line is marked to be dropped once the loop has answered it.
  const std::string expect = "Expect: 100-Continue\r\n";
  std::string bytes = get("Host: a\r\nContent-Length: 3\r\n" + expect);
  // The token is matched regardless of case. The Content-Length of 3 is within the body cap.
  h = read_head(bytes, kLimits);
  ASSERT_FALSE(h.refusal.has_value());
  EXPECT_TRUE(h.expect_continue);
  // The range from expect_begin to expect_end covers the whole Expect line, including its CRLF.
  EXPECT_EQ(bytes.substr(h.expect_begin, h.expect_end - h.expect_begin), expect);
}

TEST(RequestHead, ARefusedHeadKeepsWhatWasReadBeforeTheFault) {
  // The refusal carries the page's origin (for its CORS headers) and the log names the call.
  RequestHead h =
      read_head(get("Host: a\r\nOrigin: http://page.example\r\nTransfer-Encoding: chunked\r\nX-B: b\r\n"), kLimits);
  // The refusal comes at the Transfer-Encoding line. The fields read from the lines before it are
  // kept, and the X-B line after it plays no part.
  ASSERT_EQ(h.refusal, FrontRefusal::chunked);
  EXPECT_EQ(h.method, "GET");
  EXPECT_EQ(h.target, "/");
  EXPECT_EQ(h.host, "a");
  EXPECT_EQ(h.origin, "http://page.example");
  // A bad request line tells nothing.
  h = read_head(head("GET /" + std::string(300, 'a') + " HTTP/1.1"), kLimits);
  // The target is over the 256-byte cap, so the request line is refused before method and target
  // are filled in.
  EXPECT_EQ(h.refusal, FrontRefusal::target_too_long);
  EXPECT_TRUE(h.method.empty());
  EXPECT_TRUE(h.target.empty());
}

TEST(RequestHead, AHeadArrivingInPiecesIsFoundWhereverItsEndSplits) {
  const std::string whole = get("Host: a\r\n");
  // whole is 27 bytes long. Every cut from 1 to 26 is incomplete, which shows as size 0 with no
  // refusal. A cut at 25 splits the final "\r\n\r\n" in half, yet resuming there must still find
  // it.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    RequestHead part = read_head(whole.substr(0, cut), kLimits);
    EXPECT_FALSE(part.refusal.has_value()) << cut;
    EXPECT_EQ(part.size, 0u) << cut;  // incomplete
    // What came before is not searched again, but an end split across the pieces is found.
    EXPECT_EQ(read_head(whole, kLimits, cut).size, whole.size()) << cut;
  }
}

TEST(Refusal, IsFramedWithTheCallersContentAndClosesTheConnection) {
  // The status line follows from the refusal. The caller's type and headers keep their order.
  // Content-Length is computed from the body, 9 bytes here, and Connection: close is always added.
  EXPECT_EQ(refusal_reply(FrontRefusal::second_host,
                          {"application/json", {{"X-A", "1"}, {"Vary", "Origin"}}, R"({"m":"x"})"}),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nX-A: 1\r\nVary: Origin\r\n"
            "Content-Length: 9\r\nConnection: close\r\n\r\n{\"m\":\"x\"}");
  // With empty content, no Content-Type is sent and the length is 0.
  EXPECT_EQ(refusal_reply(FrontRefusal::too_slow, {}),
            "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace tavelo
