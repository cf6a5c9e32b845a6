#include "embed/origin_server.h"

#include <algorithm>
#include <cstring>

#include "embed/serve_embedded_file.h"
#include "net/front.hpp"

namespace tavelo {
namespace {

// Only the page's own small requests arrive here: nothing it sends has a body.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Content-Length always gives the full body size, so a HEAD reply states the size a GET would send
// while omitting the body.
std::string reply_bytes(const EmbeddedResponse& response, bool head_only, bool close) {
  std::string out = status_line(response.status);
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (!head_only) out += response.body;
  return out;
}

constexpr const char* kRefusalType = "text/plain; charset=utf-8";

EmbeddedResponse refusal(int status, std::string_view text) {
  return {status, {{"Content-Type", kRefusalType}}, std::string(text) + "\n"};
}

}  // namespace

OriginServer::OriginServer(const EmbeddedFileTable& table, LocalOrigin origin)
    : table_(table),
      origin_(std::move(origin)),
      origin_text_(origin_.origin()),
      host_header_(lowercase(origin_.host_header())) {}

OriginServer::~OriginServer() { stop(); }

void OriginServer::answer(FrontRequest&& request, FrontReply reply) const {
  const bool head_only = request.method == "HEAD";
  // The host header is stored lowercased, "tavelo.localhost:18470" by default, and a request with
  // no Host header is refused like a wrong one.
  if (!request.host || *request.host != host_header_) {
    reply(reply_bytes(refusal(421, "this server answers only " + origin_text_), head_only, request.wants_close),
          request.wants_close);
    return;
  }
  reply(reply_bytes(serve_embedded_file(table_, origin_text_, {request.method, request.target}), head_only,
                    request.wants_close),
        request.wants_close);
}

std::optional<std::string> OriginServer::start() {
  FrontLimits limits;
  limits.max_body_bytes = kMaxBodyBytes;
  limits.idle_timeout = std::chrono::seconds(30);
  FrontHandlers handlers;
  // Files come from memory: answered on the loop itself.
  handlers.request = [this](FrontRequest&& request, FrontReply reply) { answer(std::move(request), std::move(reply)); };
  // The front's own refusals say their status and its reason ("400 Bad Request"), as plain text.
  handlers.refusal = [](const FrontRequest&, FrontRefusal why) {
    int status = status_of(why);
    return RefusalContent{kRefusalType, {}, std::to_string(status) + " " + std::string(reason_phrase(status)) + "\n"};
  };
  front_ = std::make_unique<Front>(limits, std::move(handlers));
  int error = 0;
  if (front_->bind("127.0.0.1", origin_.port, error) < 0) {
    // Resetting front_ on failure leaves stop with nothing to do later.
    front_.reset();
    // EADDRINUSE gets its own message because it usually means another copy of the program holds
    // the port.
    if (error == EADDRINUSE)
      return "cannot serve " + origin_text_ + ": port " + std::to_string(origin_.port) +
             " on 127.0.0.1 is already in use by another program (is Tavelo already running?)";
    return "cannot serve " + origin_text_ + " on 127.0.0.1:" + std::to_string(origin_.port) + ": " +
           std::strerror(error);
  }
  // The loop thread uses front_, so front_ must outlive it; stop keeps that order.
  loop_ = std::thread([this] { front_->run(); });
  return std::nullopt;
}

void OriginServer::stop() {
  // Returns at once when start never bound or stop already ran, so calling it twice is harmless.
  if (!front_) return;
  front_->stop();
  // Joined before the reset below so the loop thread is no longer inside front_->run() when the
  // Front is destroyed.
  if (loop_.joinable()) loop_.join();
  front_.reset();  // closes the port and every connection
}

}  // namespace tavelo
