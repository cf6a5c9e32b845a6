#include "net/front.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "net/head.hpp"

namespace tavelo {

// Everything below up to the public members' definitions is the loop's own.
namespace {

using Clock = std::chrono::steady_clock;

// After a refusal the rest of what the client sends is read and dropped (never
// kept) for a moment, so a client still sending an oversize body gets to read the
// refusal instead of a reset; past these the socket just closes.
constexpr auto kLingerTime = std::chrono::milliseconds(5000);
constexpr size_t kLingerBytes = 64u * 1024u * 1024u;
// When descriptors run out, accepting pauses this long instead of spinning.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// A connection gone idle after a reply less than this ago is never the one to make room for
// another: its client may be sending its next request right now. One that has never sent a byte
// is kept for less (clients send their request as soon as they connect), and not at all against a
// newcomer whose request is already there: a crowd of silent clients coming back as fast as they
// are dropped gives way to one that speaks. One that has begun a head and gone quiet may give way
// at once.
constexpr auto kJustTaken = std::chrono::milliseconds(1000);
constexpr auto kSilentGrace = std::chrono::milliseconds(250);
// Replies up to this size are never refused for their client's share: the socket takes them.
constexpr size_t kSmallReply = 256 * 1024;
constexpr int kTickMillis = 100;

void address_of(const sockaddr_storage& ss, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  }
  ip = buf;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Mailbox;
class Loop;
// The mailbox of the loop running on this thread, if any.
thread_local Mailbox* own_mailbox = nullptr;

// Replies (and connections handed over by another loop) wait here until the loop
// takes them. It outlives the loop, so a reply finished after stop() finds it closed.
struct Mailbox {
  struct Item {
    int fd;
    uint64_t serial;  // 0: a new connection to adopt
    std::string bytes;
    FrontFile file;
    bool close;
    // A new connection taken while every place was held, on its way round the loops
    // in search of the oldest idle connection to give way to it (see make_room_for).
    bool needs_room = false;
    bool speaks = false;  // its request had arrived when it was taken
    size_t room_hops = 0;
    int room_rounds = 0;
    size_t oldest_loop = SIZE_MAX;
    std::chrono::steady_clock::time_point oldest_since{};
  };
  std::mutex mutex;
  std::deque<Item> items;
  std::deque<Item> local;  // posted by the loop's own thread: no lock, no wake-up
  bool closed = false;
  int wake_fd = -1;

  ~Mailbox() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void post(Item item) {
    if (own_mailbox == this) {
      local.push_back(std::move(item));
      return;
    }
    bool was_empty;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (closed) return;
      was_empty = items.empty();
      items.push_back(std::move(item));
    }
    if (was_empty) {
      uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }
  }
};

// What one client holds of the shared budgets (see FrontLimits::client_share), over every
// connection it uses.
struct Hold {
  size_t body = 0;
  size_t reply = 0;
  size_t users = 0;  // connections whose current request is this client's
};

// What every loop of one front shares.
struct Shared {
  FrontLimits limits;
  HeadLimits head_limits;  // the part of `limits` the head check reads
  FrontHandlers handlers;
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::atomic<size_t> conns{0};
  std::atomic<size_t> buffered{0};
  std::atomic<size_t> queued{0};  // reply bytes in memory not yet written
  std::mutex holds_mutex;
  std::unordered_map<std::string, Hold> holds;  // by client; a node stays put while it is used
  size_t cap = 0;
  std::vector<Loop*> loops;
  std::atomic<size_t> next_loop{0};
};

// One event loop. Each watches the shared listener (the kernel wakes one of them
// per new connection) and its own connections, edge-triggered: a connection is
// registered once and never modified.
class Loop {
 public:
  enum class State { idle, head, body, handling, writing, lingering };

  Loop(Shared& shared, size_t index) : sh_(shared), index_(index) {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    mailbox_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = mailbox_->wake_fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, mailbox_->wake_fd, &ev);
  }

  ~Loop() {
    {
      std::lock_guard<std::mutex> lock(mailbox_->mutex);
      mailbox_->closed = true;
      for (auto& item : mailbox_->items)
        if (item.serial == 0) {
          ::close(item.fd);
          --sh_.conns;
        }
      mailbox_->items.clear();
    }
    for (auto& [fd, c] : conns_) ::close(fd);
    sh_.conns -= conns_.size();
    conns_.clear();
    ::close(epoll_fd_);
    // The wake descriptor stays with the mailbox's last holder.
  }

  void wake() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(mailbox_->wake_fd, &one, sizeof one);
  }

  void listen_on(int listener) {
    listener_ = listener;
    accepting_ = false;
    set_accepting(true);
  }

  void run() {
    own_mailbox = mailbox_.get();
    epoll_event events[256];
    auto next_tick = Clock::now();
    while (!sh_.stopping) {
      int n = ::epoll_wait(epoll_fd_, events, 256, kTickMillis);
      for (int i = 0; i < n && !sh_.stopping; ++i) {
        drain_local();
        int fd = events[i].data.fd;
        uint32_t ev = events[i].events;
        if (fd == listener_) {
          accept_all();
          continue;
        }
        if (fd == mailbox_->wake_fd) {
          take_replies();
          continue;
        }
        auto it = conns_.find(fd);
        if (it == conns_.end()) continue;
        Conn& c = *it->second;
        if (c.state == State::handling || c.state == State::writing) {
          // Nothing more is read until the reply is out; a client that has gone is
          // found when its reply is written.
          if (ev & (EPOLLHUP | EPOLLERR)) c.peer_gone = true;
          if ((ev & EPOLLOUT) && c.state == State::writing && !flush(c)) continue;
          continue;
        }
        if ((ev & EPOLLOUT) && !c.out.empty() && !flush(c)) continue;
        if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) readable(c);
      }
      drain_local();
      auto now = Clock::now();
      if (now >= next_tick) {
        expire();
        next_tick = now + std::chrono::milliseconds(kTickMillis);
      } else if (!accepting_ && now >= accept_resume_) {
        set_accepting(true);
      }
    }
    own_mailbox = nullptr;
  }

  Mailbox& mailbox() { return *mailbox_; }

 private:
  struct Conn {
    int fd = -1;
    uint64_t serial = 0;
    State state = State::idle;
    std::string in;
    size_t scanned = 0;  // bytes of `in` already searched for the end of the head
    std::string out;
    size_t out_off = 0;
    FrontFile file;  // sent after `out`
    Clock::time_point deadline;
    Clock::time_point since;  // when the current state began
    size_t window_sent = 0;  // reply bytes written since the write window began
    bool close_after_write = false;
    bool peer_gone = false;
    bool spoke = false;  // has sent a byte
    size_t lingered = 0;
    size_t reserved = 0;    // body bytes arrived, counted against max_buffered_bytes and the client's share
    size_t held_reply = 0;  // reply bytes pending in `out`, counted against the client's share
    Hold* hold = nullptr;   // the current request's client, once its head is read
    std::string client;
    FrontRequest req;     // the request being read
    RequestHead head;
    std::string peer_ip, local_ip;
    int peer_port = 0, local_port = 0;
  };

  const FrontLimits& limits() const { return sh_.limits; }

  void set_accepting(bool on) {
    if (accepting_ == on || listener_ < 0) return;
    if (on) {
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLEXCLUSIVE;
      ev.data.fd = listener_;
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listener_, &ev);
    } else {
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listener_, nullptr);
    }
    accepting_ = on;
  }

  size_t body_share() const {
    const size_t share = limits().max_buffered_bytes / std::max<size_t>(1, limits().client_share);
    return std::min(limits().max_buffered_bytes, std::max(share, limits().max_body_bytes));
  }
  size_t reply_share() const {
    return limits().max_queued_reply_bytes / std::max<size_t>(1, limits().client_share);
  }

  // The client a request's head names: the caller's answer, else its credentials, else its address.
  std::string client_of(const Conn& c) const {
    std::string key;
    if (sh_.handlers.client) key = sh_.handlers.client(c.req, std::string_view(c.in).substr(0, c.head.size));
    if (!key.empty()) return "k " + key;
    if (!c.head.credentials.empty()) return "c " + c.head.credentials;
    return "a " + c.peer_ip;
  }

  // Gives back what the connection holds of its client's share, and leaves the client.
  void leave_hold(Conn& c) {
    if (!c.hold) return;
    std::lock_guard<std::mutex> lock(sh_.holds_mutex);
    c.hold->body -= c.reserved;
    c.hold->reply -= c.held_reply;
    c.held_reply = 0;
    if (--c.hold->users == 0 && c.hold->body == 0 && c.hold->reply == 0) sh_.holds.erase(c.client);
    c.hold = nullptr;
  }

  // The connection's current request is `key`'s; true when that client may hold more (no share
  // of its own is used up: replies always, bodies when this request has one).
  bool join_hold(Conn& c, std::string key, bool with_body) {
    if (!c.hold || c.client != key) {
      leave_hold(c);
      std::lock_guard<std::mutex> lock(sh_.holds_mutex);
      c.hold = &sh_.holds[key];
      ++c.hold->users;
      c.client = std::move(key);
    }
    std::lock_guard<std::mutex> lock(sh_.holds_mutex);
    return c.hold->reply < reply_share() && (!with_body || c.hold->body < body_share());
  }

  // Counts `n` more body bytes as arrived; false (nothing counted) past the budget or the share.
  bool take_body(Conn& c, size_t n) {
    if (sh_.buffered + n > limits().max_buffered_bytes) return false;
    if (c.hold) {
      std::lock_guard<std::mutex> lock(sh_.holds_mutex);
      if (c.hold->body + n > body_share()) return false;
      c.hold->body += n;
    }
    sh_.buffered += n;
    c.reserved += n;
    return true;
  }

  void return_body(Conn& c) {
    if (c.reserved == 0) return;
    if (c.hold) {
      std::lock_guard<std::mutex> lock(sh_.holds_mutex);
      c.hold->body -= c.reserved;
    }
    sh_.buffered -= c.reserved;
    c.reserved = 0;
  }

  // Brings the client's count of reply bytes in memory to what the connection has pending. A
  // reply written whole at once never takes the lock.
  void settle_reply(Conn& c) {
    const size_t pending = c.out.size() - c.out_off;
    if (pending == c.held_reply || !c.hold) return;
    std::lock_guard<std::mutex> lock(sh_.holds_mutex);
    c.hold->reply = c.hold->reply + pending - c.held_reply;
    c.held_reply = pending;
  }

  void close_conn(Conn& c) {
    int fd = c.fd;
    leave_hold(c);
    sh_.buffered -= c.reserved;
    sh_.queued -= c.out.size() - c.out_off;
    ::close(fd);  // also leaves the epoll set
    conns_.erase(fd);
    --sh_.conns;
    if (!accepting_ && Clock::now() >= accept_resume_) set_accepting(true);
  }

  void enter(Conn& c, State s, Clock::duration limit) {
    auto now = Clock::now();
    c.state = s;
    c.since = now;
    c.deadline = now + limit;
  }

  // The oldest connection that holds no request in progress, to make room for a new one
  // (`for_speaker`: one whose request has arrived).
  Conn* evictable(bool for_speaker) {
    Conn* best = nullptr;
    const auto now = Clock::now();
    const auto just = now - kJustTaken;
    const auto silent = for_speaker ? now : now - kSilentGrace;
    for (auto& [fd, c] : conns_) {
      if (c->state != State::idle && c->state != State::head && c->state != State::lingering) continue;
      if (c->state == State::idle && c->since > (c->spoke ? just : silent)) continue;
      if (!best || c->since < best->since) best = c.get();
    }
    return best;
  }

  void accept_all() {
    for (int i = 0; i < 64; ++i) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: free one held by an idle client if there is one,
          // otherwise stop polling the listener for a moment rather than spin on it.
          if (Conn* idle = evictable(false)) {
            close_conn(*idle);
            continue;
          }
          set_accepting(false);
          accept_resume_ = Clock::now() + kAcceptPause;
        }
        return;
      }
      if (++sh_.conns > sh_.cap) {
        Mailbox::Item item{fd, 0, {}, {}, false};
        item.needs_room = true;
        char peek;
        item.speaks = ::recv(fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
        make_room_for(std::move(item));
        continue;
      }
      // Connections are spread over the loops in turn.
      Loop* target = sh_.loops[sh_.next_loop++ % sh_.loops.size()];
      if (target == this) adopt(fd);
      else target->mailbox().post({fd, 0, {}, {}, false});
    }
  }

  // Every place is held: the longest-waiting idle or half-sent connection of any loop
  // gives way to the new one, so silent clients cannot keep everyone else out. The
  // newcomer goes once round the loops to find it (each loop knows only its own), then
  // to the loop holding it; when no loop has one, it is told at once that the server is
  // busy rather than left waiting.
  void make_room_for(Mailbox::Item item) {
    const size_t loops = sh_.loops.size();
    if (sh_.conns <= sh_.cap) return take_newcomer(item.fd);  // a place came free meanwhile
    if (item.room_hops < loops) {
      Conn* oldest = evictable(item.speaks);
      if (oldest && (item.oldest_loop == SIZE_MAX || oldest->since < item.oldest_since)) {
        item.oldest_loop = index_;
        item.oldest_since = oldest->since;
      }
      if (++item.room_hops < loops) {
        sh_.loops[(index_ + 1) % loops]->mailbox().post(std::move(item));
        return;
      }
      if (item.oldest_loop != SIZE_MAX && item.oldest_loop != index_) {
        sh_.loops[item.oldest_loop]->mailbox().post(std::move(item));
        return;
      }
    }
    // Other newcomers may have taken what was found meanwhile: then look again, so that
    // one just let in is not the one to give way; after a few rounds, whoever is oldest here.
    Conn* victim = item.oldest_loop == SIZE_MAX ? nullptr : evictable(item.speaks);
    const bool last_round = ++item.room_rounds >= 3;
    if (victim && (victim->since <= item.oldest_since || last_round)) {
      close_conn(*victim);
      return take_newcomer(item.fd);
    }
    if (item.oldest_loop != SIZE_MAX && !last_round) {
      item.room_hops = 0;
      item.oldest_loop = SIZE_MAX;
      return make_room_for(std::move(item));
    }
    if (Conn* c = adopt(item.fd)) refuse_conn(*c, FrontRefusal::busy);
  }

  // A newcomer reads what it has already sent, so its request is under way (and it is no
  // longer idle) before another newcomer looks for a place.
  void take_newcomer(int fd) {
    if (Conn* c = adopt(fd)) readable(*c);
  }

  Conn* adopt(int fd) {
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->serial = next_serial_++;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    address_of(addr, c->peer_ip, c->peer_port);
    len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    address_of(addr, c->local_ip, c->local_port);
    enter(*c, State::idle, limits().head_deadline);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      ::close(fd);
      --sh_.conns;
      return nullptr;
    }
    return conns_.emplace(fd, std::move(c)).first->second.get();
  }

  // Queues bytes to write after what is already pending.
  void queue(Conn& c, std::string bytes) {
    sh_.queued += bytes.size();
    if (c.out.empty()) c.out = std::move(bytes);
    else c.out += bytes;
  }

  // Writes what is pending, then the file; false when the connection was closed.
  bool flush(Conn& c) {
    while (c.out_off < c.out.size()) {
      ssize_t n = ::send(c.fd, c.out.data() + c.out_off, c.out.size() - c.out_off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        c.out_off += static_cast<size_t>(n);
        c.window_sent += static_cast<size_t>(n);
        sh_.queued -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        settle_reply(c);
        return true;  // EPOLLOUT comes back
      }
      close_conn(c);
      return false;
    }
    c.out.clear();
    c.out_off = 0;
    settle_reply(c);
    while (c.file.length > 0) {
      off_t at = static_cast<off_t>(c.file.offset);
      ssize_t n = ::sendfile(c.fd, c.file.fd, &at, static_cast<size_t>(c.file.length));
      if (n > 0) {
        c.file.offset += static_cast<uint64_t>(n);
        c.file.length -= static_cast<uint64_t>(n);
        c.window_sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      // The client went, or the file came up short: the reply cannot be finished.
      close_conn(c);
      return false;
    }
    c.file.reset();
    if (c.state == State::writing) return written(c);
    return true;
  }

  // The reply is out: end the connection, or go on with the next request.
  bool written(Conn& c) {
    if (c.close_after_write) {
      // Unread bytes may follow: drop them until the client closes (or for a
      // moment), so the reply is not lost to a reset.
      ::shutdown(c.fd, SHUT_WR);
      c.in.clear();
      enter(c, State::lingering, kLingerTime);
    } else {
      // The end of a large reply may still sit in the socket's buffer while a slow client reads
      // it: the idle time counts from when it could have been read at the floor, so the next
      // request is not sent on a connection just closed.
      int unsent = 0;
      if (::ioctl(c.fd, SIOCOUTQ, &unsent) != 0 || unsent < 0) unsent = 0;
      const auto reading = std::chrono::milliseconds(static_cast<size_t>(unsent) * 1000 /
                                                     std::max<size_t>(1, limits().reply_min_rate));
      enter(c, State::idle, limits().idle_timeout + reading);
    }
    // Edges seen while the request was handled were not acted on: read now.
    return readable(c);
  }

  void send_reply(Conn& c, std::string bytes, FrontFile file, bool close) {
    return_body(c);
    if (c.peer_gone) {
      close_conn(c);
      return;
    }
    // Requests sent at once were all let in while their client held nothing: a large reply
    // finished while that client already holds its share of replies unread goes, and the
    // request is refused instead.
    if (c.hold && bytes.size() > kSmallReply && c.state == State::handling) {
      bool over;
      {
        std::lock_guard<std::mutex> lock(sh_.holds_mutex);
        over = c.hold->reply >= reply_share();
      }
      if (over) {
        std::string().swap(bytes);
        file.reset();
        refuse_conn(c, FrontRefusal::busy);
        return;
      }
    }
    queue(c, std::move(bytes));  // after any interim reply still queued
    c.file = std::move(file);
    c.close_after_write = close || c.req.wants_close;
    c.window_sent = 0;
    enter(c, State::writing, limits().write_deadline);
    flush(c);
  }

  bool refuse_conn(Conn& c, FrontRefusal why) {
    if (c.req.started == Clock::time_point{}) c.req.started = Clock::now();
    if (sh_.handlers.refused) sh_.handlers.refused(c.req, status_of(why));
    RefusalContent content;
    if (sh_.handlers.refusal) content = sh_.handlers.refusal(c.req, why);
    send_reply(c, refusal_reply(why, content), {}, true);
    return false;
  }

  // Frames the next complete request in the buffer and hands it on.
  bool advance(Conn& c) {
    if (c.state == State::idle) {
      if (c.in.empty()) return true;
      c.req = FrontRequest{};
      c.req.started = Clock::now();
      c.req.peer_ip = c.peer_ip;
      c.req.peer_port = c.peer_port;
      c.scanned = 0;
      enter(c, State::head, limits().head_deadline);
    }
    if (c.state == State::head) {
      c.head = read_head(c.in, sh_.head_limits, c.scanned);
      c.scanned = c.in.size();
      if (c.head.size == 0 && !c.head.refusal) return true;
      c.req.method = std::move(c.head.method);
      c.req.target = std::move(c.head.target);
      c.req.version = std::move(c.head.version);
      c.req.host = std::move(c.head.host);
      c.req.origin = std::move(c.head.origin);
      c.req.wants_close = c.head.wants_close;
      if (c.head.refusal) return refuse_conn(c, *c.head.refusal);
      if (c.head.body_len > 0 && sh_.handlers.body_allowed && !sh_.handlers.body_allowed(c.req, c.head.body_len))
        return refuse_conn(c, FrontRefusal::body_too_large);
      size_t head_size = c.head.size;
      // A client that holds its share of either budget (or every client, past the whole budget)
      // is refused before the request costs more: its reply would join those held for clients
      // not reading, or its body those being read.
      const bool with_body = c.head.body_len > 0;
      if (!join_hold(c, client_of(c), with_body) || sh_.queued >= limits().max_queued_reply_bytes ||
          (with_body && sh_.buffered >= limits().max_buffered_bytes))
        return refuse_conn(c, FrontRefusal::busy);
      c.req.head_size = head_size;
      auto body_time =
          std::chrono::milliseconds(c.head.body_len * 1000 / std::max<size_t>(1, limits().body_min_rate));
      enter(c, State::body, limits().body_grace + body_time);
      if (c.head.expect_continue && c.in.size() < head_size + c.head.body_len) {
        queue(c, status_line(100) + "\r\n");
        if (!flush(c)) return false;
      }
    }
    if (c.state == State::body) {
      size_t total = c.req.head_size + c.head.body_len;
      const size_t arrived = std::min(c.in.size(), total) - c.req.head_size;
      if (arrived > c.reserved && !take_body(c, arrived - c.reserved)) return refuse_conn(c, FrontRefusal::busy);
      if (c.in.size() < total) return true;
      FrontRequest req = std::move(c.req);
      c.req = FrontRequest{};
      c.req.wants_close = req.wants_close;
      // What a refusal made in place of its reply says and logs.
      c.req.method = req.method;
      c.req.target = req.target;
      c.req.origin = req.origin;
      c.req.started = req.started;
      if (c.head.expect_continue) {
        // Answered already: the Expect line goes, in place.
        const size_t expect = c.head.expect_end - c.head.expect_begin;
        c.in.erase(c.head.expect_begin, expect);
        req.head_size -= expect;
        total -= expect;
      }
      // The buffer itself becomes the request, so a large body is held once, not copied
      // while the connection keeps the original; what a pipelining client sent after it
      // (at most one read) stays for the next request.
      std::string rest = c.in.substr(total);
      c.in.resize(total);
      req.bytes = std::move(c.in);
      c.in = std::move(rest);
      req.peer_ip = c.peer_ip;
      req.peer_port = c.peer_port;
      req.local_ip = c.local_ip;
      req.local_port = c.local_port;
      c.state = State::handling;
      int fd = c.fd;
      uint64_t serial = c.serial;
      std::weak_ptr<Mailbox> box = mailbox_;
      FrontReply reply;
      reply.send = [box, fd, serial](std::string bytes, FrontFile file, bool close) {
        if (auto b = box.lock()) b->post({fd, serial, std::move(bytes), std::move(file), close});
      };
      sh_.handlers.request(std::move(req), std::move(reply));
    }
    return true;
  }

  // Reads what the client has sent (up to this request's end) and acts on it;
  // false when the connection was closed or refused.
  bool readable(Conn& c) {
    char buf[65536];
    bool eof = false;
    for (;;) {
      bool at_limit = false;
      for (;;) {
        size_t want = c.state == State::body ? c.req.head_size + c.head.body_len : limits().max_head_bytes;
        if (c.state != State::lingering && c.in.size() >= want) {
          at_limit = true;  // the rest waits for its turn
          break;
        }
        ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          if (c.state == State::lingering) {
            c.lingered += static_cast<size_t>(n);
            if (c.lingered > kLingerBytes) {
              close_conn(c);
              return false;
            }
            continue;
          }
          c.in.append(buf, static_cast<size_t>(n));
          c.spoke = true;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The client has gone (or failed): an unfinished request goes with it. A
        // complete one still in the buffer is answered only if it closed politely.
        if (n < 0 || c.state == State::lingering || c.in.empty()) {
          close_conn(c);
          return false;
        }
        eof = true;
        break;
      }
      if (c.state == State::lingering) return true;
      if (!advance(c)) return false;
      // Stopped at a limit, the socket may hold more, and an edge-triggered loop
      // hears of it no more: a head just framed goes on to read its body.
      if (at_limit && !eof && c.state == State::body) continue;
      break;
    }
    if (!eof) return true;
    if (c.state == State::handling) {
      c.req.wants_close = true;  // answered, then closed
      return true;
    }
    // A half-closed client whose request is incomplete will send nothing more.
    close_conn(c);
    return false;
  }

  void take_replies() {
    uint64_t count;
    [[maybe_unused]] auto n = ::read(mailbox_->wake_fd, &count, sizeof count);
    std::deque<Mailbox::Item> items;
    {
      std::lock_guard<std::mutex> lock(mailbox_->mutex);
      items.swap(mailbox_->items);
    }
    for (auto& item : items) deliver(item);
  }

  // Replies given on this thread, taken one at a time: answering one may read and
  // hand on the next pipelined request, whose reply lands here again.
  void drain_local() {
    while (!mailbox_->local.empty()) {
      Mailbox::Item item = std::move(mailbox_->local.front());
      mailbox_->local.pop_front();
      deliver(item);
    }
  }

  void deliver(Mailbox::Item& item) {
    if (item.serial == 0) {
      if (item.needs_room) make_room_for(std::move(item));
      else adopt(item.fd);
      return;
    }
    {
      auto it = conns_.find(item.fd);
      if (it == conns_.end() || it->second->serial != item.serial || it->second->state != State::handling) return;
      send_reply(*it->second, std::move(item.bytes), std::move(item.file), item.close);
    }
  }

  void expire() {
    auto now = Clock::now();
    std::vector<std::pair<int, uint64_t>> late;
    for (auto& [fd, c] : conns_)
      if (c->state != State::handling && now >= c->deadline) late.emplace_back(fd, c->serial);
    for (auto [fd, serial] : late) {
      auto it = conns_.find(fd);
      if (it == conns_.end() || it->second->serial != serial) continue;
      Conn& c = *it->second;
      if (c.state == State::head || c.state == State::body) {
        refuse_conn(c, FrontRefusal::too_slow);
        continue;
      }
      // A reader that took at least the floor over the window goes on for another.
      if (c.state == State::writing) {
        const size_t floor = limits().reply_min_rate *
                             static_cast<size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     limits().write_deadline).count()) / 1000;
        if (c.window_sent >= floor) {
          enter(c, State::writing, limits().write_deadline);
          c.window_sent = 0;
          continue;
        }
        // The reply cannot be finished: reset, so what the socket still holds for it goes too.
        linger l{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close_conn(c);
        continue;
      }
      // A kept-alive client's next request may have come in while the loop was busy, its edge
      // not yet taken: it is read and answered, never closed on unread.
      if (c.state == State::idle && (!readable(c) || c.state != State::idle || !c.in.empty())) continue;
      close_conn(c);
    }
    if (!accepting_ && now >= accept_resume_) set_accepting(true);
  }

  Shared& sh_;
  size_t index_;  // in sh_.loops
  int epoll_fd_ = -1;
  int listener_ = -1;
  bool accepting_ = false;
  Clock::time_point accept_resume_{};
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  std::unordered_map<int, std::unique_ptr<Conn>> conns_;
  uint64_t next_serial_ = 1;
};

}  // namespace

FrontFile& FrontFile::operator=(FrontFile&& other) noexcept {
  if (this != &other) {
    reset();
    fd = std::exchange(other.fd, -1);
    offset = other.offset;
    length = std::exchange(other.length, 0);
    holder = std::move(other.holder);
  }
  return *this;
}

void FrontFile::reset() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  length = 0;
  holder.reset();
}

void FrontReply::operator()(std::string reply_bytes, bool close) const {
  send(std::move(reply_bytes), FrontFile{}, close);
}

void FrontReply::operator()(std::string head, FrontFile body, bool close) const {
  send(std::move(head), std::move(body), close);
}

struct Front::Impl {
  Shared shared;
  std::vector<std::unique_ptr<Loop>> loops;

  Impl(FrontLimits l, FrontHandlers h) {
    shared.limits = l;
    shared.head_limits = {l.max_head_bytes, l.max_header_count, l.max_target_bytes, l.max_body_bytes};
    shared.handlers = std::move(h);
    size_t cap = l.max_connections;
    if (cap == 0) {
      rlimit rl{};
      ::getrlimit(RLIMIT_NOFILE, &rl);
      // Room for the database, uploads, logs and the loops' own descriptors.
      size_t fds = rl.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<size_t>(rl.rlim_cur);
      cap = fds > 96 ? std::min<size_t>(fds - 64, 60000) : fds / 2;
    }
    shared.cap = cap;
    for (size_t i = 0; i < std::max<size_t>(1, l.loops); ++i) {
      loops.push_back(std::make_unique<Loop>(shared, i));
      shared.loops.push_back(loops.back().get());
    }
  }

  ~Impl() {
    loops.clear();
    if (shared.listener >= 0) ::close(shared.listener);
  }
};

Front::Front(FrontLimits limits, FrontHandlers handlers)
    : impl_(std::make_unique<Impl>(limits, std::move(handlers))) {}

Front::~Front() = default;

int Front::bind(const std::string& host, int port, int& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    error = EADDRNOTAVAIL;
    return -1;
  }
  error = EADDRNOTAVAIL;
  int fd = -1;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    // Not SO_REUSEPORT: a second server must fail, not share the port silently.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, impl_->shared.limits.backlog) == 0) break;
    error = errno;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) return -1;
  error = 0;
  set_nonblocking(fd);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  std::string ip;
  int bound_port = 0;
  address_of(bound, ip, bound_port);
  impl_->shared.listener = fd;
  for (auto& loop : impl_->loops) loop->listen_on(fd);
  return bound_port;
}

void Front::run() {
  // sendfile has no MSG_NOSIGNAL: a client gone mid-file must give the loop EPIPE,
  // not end the process. The loops' threads inherit the mask; the calling thread
  // takes back its own once any SIGPIPE raised on it is consumed.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  std::vector<std::thread> others;
  for (size_t i = 1; i < impl_->loops.size(); ++i) others.emplace_back([this, i] { impl_->loops[i]->run(); });
  impl_->loops[0]->run();
  for (auto& t : others) t.join();
  timespec now{};
  if (!sigismember(&before, SIGPIPE))
    while (::sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Front::stop() {
  impl_->shared.stopping = true;
  for (auto& loop : impl_->loops) loop->wake();
}

size_t Front::queued_reply_bytes() const { return impl_->shared.queued; }

size_t Front::connection_cap() const { return impl_->shared.cap; }

}  // namespace tavelo
