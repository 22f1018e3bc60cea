/*
 * Runs a loopback TCP proxy between the modules and the test MySQL database that passes packets
 * through and cuts connections on demand: at a query holding a marker, at random, or all at once
 * while the database is set down. One background thread in serve() polls a wake pipe, the listener
 * and both sockets of each Link, and hands the work to accept_one, from_client and from_database.
 * Rules, the down flag and the links are shared with the test thread under mutex_.
 */
#include "db_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "module_fixture.h"

namespace kvt::test {

struct DbProxy::Link {
  int client = -1;
  int database = -1;
  unsigned long connection_id = 0;  // from the database's greeting; 0 before it
  std::string unsent;  // the client's bytes of a packet not whole yet
  // kCut shuts the link after the database's next read has been passed on. kDrop shuts it without
  // passing that read on, so the client cannot tell whether the statement ran.
  enum class After { kNothing, kCut, kDrop } after_answer = After::kNothing;
  bool dead = false;
};

namespace {

constexpr unsigned char kComQuery = 0x03;

int loopback_socket(int port, bool listen_on) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = listen_on ? bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd, 64) == 0
                      : connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

int local_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

bool send_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error, instead of a SIGPIPE that would
    // end the test binary.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

DbProxy::DbProxy() : random_(1) {
  const std::string port = service_env("KVT_MYSQL_PORT");
  // The whole text must be a port: "3306x" leaves end short of the text's end and is refused.
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), database_port_);
  if (error != std::errc() || end != port.data() + port.size() || database_port_ < 1 || database_port_ > 65535)
    throw std::runtime_error("KVT_MYSQL_PORT is no port: " + port);
  listener_ = loopback_socket(0, true);
  if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("the proxy cannot listen");
  port_ = local_port(listener_);
  thread_ = std::thread([this] { serve(); });
}

DbProxy::~DbProxy() {
  stop_ = true;
  // The byte wakes serve from its poll, so it sees stop_ and returns before the join.
  if (write(wake_[1], "x", 1) != 1) std::abort();
  thread_.join();
  for (Link *link : links_) {
    close(link->client);
    close(link->database);
    delete link;
  }
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void DbProxy::cut_at(const std::string &marker, Cut how, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back(Rule{marker, how, times});
}

void DbProxy::cut_at_random(unsigned seed, int per_mille) {
  std::lock_guard<std::mutex> lock(mutex_);
  random_.seed(seed);
  random_per_mille_ = per_mille;
}

void DbProxy::set_down(bool down) {
  std::lock_guard<std::mutex> lock(mutex_);
  down_ = down;
  // Existing links are cut now, and accept_one refuses new clients for as long as down_ holds.
  if (down)
    for (Link *link : links_) cut(*link);
}

std::vector<unsigned long> DbProxy::connection_ids() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<unsigned long> ids;
  for (const Link *link : links_)
    if (!link->dead && link->connection_id != 0) ids.push_back(link->connection_id);
  return ids;
}

// Ends both sides now: the client's next read finds the connection closed,
// and the database rolls back what the connection had open.
void DbProxy::cut(Link &link) {
  // shutdown rather than close keeps the descriptors valid in the poll set serve has already
  // built; serve closes them after its pass.
  if (link.dead) return;
  shutdown(link.client, SHUT_RDWR);
  shutdown(link.database, SHUT_RDWR);
  link.dead = true;
}

bool DbProxy::decide(const std::string &statement, Cut &how) {
  // A rule with uses left wins before any random draw. For example, per_mille 50 then cuts about
  // one in twenty of the other queries.
  for (Rule &rule : rules_)
    if (rule.times > 0 && statement.find(rule.marker) != std::string::npos) {
      --rule.times;
      how = rule.how;
      return true;
    }
  if (random_per_mille_ > 0 && static_cast<int>(random_() % 1000) < random_per_mille_) {
    how = static_cast<Cut>(random_() % 3);
    return true;
  }
  return false;
}

void DbProxy::accept_one() {
  int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  if (down_) {
    close(client);
    return;
  }
  int database = loopback_socket(database_port_, false);
  if (database < 0) {
    close(client);
    return;
  }
  auto *link = new Link;
  link->client = client;
  link->database = database;
  links_.push_back(link);
}

bool DbProxy::from_client(Link &link) {
  char buf[65536];
  ssize_t n = recv(link.client, buf, sizeof buf, 0);
  if (n <= 0) {
    cut(link);
    return false;
  }
  link.unsent.append(buf, static_cast<size_t>(n));
  // Whole packets go on one by one; a command packet (sequence 0) that is a
  // query may be cut.
  while (link.unsent.size() >= 4) {
    const auto *head = reinterpret_cast<const unsigned char *>(link.unsent.data());
    // Each packet starts with a 3-byte little-endian payload length and a sequence byte. For
    // example, bytes 0d 00 00 00 03 begin a 13-byte query packet holding 12 bytes of statement, 17
    // bytes in all.
    size_t length = head[0] | head[1] << 8 | head[2] << 16;
    if (link.unsent.size() < 4 + length) break;
    Cut how;
    if (head[3] == 0 && length >= 1 && head[4] == kComQuery &&
        decide(link.unsent.substr(5, length - 1), how)) {
      ++statement_cuts_;
      // These two cuts happen before forwarding, so the database never sees the statement.
      // kDatabaseGone also marks the database down and cuts every link.
      if (how == Cut::kBeforeStatement || how == Cut::kDatabaseGone) {
        if (how == Cut::kDatabaseGone) {
          down_ = true;
          for (Link *other : links_) cut(*other);
        }
        cut(link);
        return false;
      }
      link.after_answer = how == Cut::kAfterAnswer ? Link::After::kCut : Link::After::kDrop;
    }
    if (!send_all(link.database, link.unsent.data(), 4 + length)) {
      cut(link);
      return false;
    }
    link.unsent.erase(0, 4 + length);
  }
  return true;
}

bool DbProxy::from_database(Link &link) {
  char buf[65536];
  ssize_t n = recv(link.database, buf, sizeof buf, 0);
  // n <= 0 means the database side closed or failed. Under kDrop the answer is discarded instead
  // of reaching the client.
  if (n <= 0 || link.after_answer == Link::After::kDrop) {
    cut(link);
    return false;
  }
  if (link.connection_id == 0 && n > 5) {
    // The greeting: a header of 4 bytes, the protocol version, the server's
    // version text and its NUL, then the connection's id (4 bytes, lowest
    // first).
    const auto *p = reinterpret_cast<const unsigned char *>(buf);
    const auto *nul = static_cast<const unsigned char *>(memchr(p + 5, '\0', static_cast<size_t>(n) - 5));
    // The check keeps all four id bytes inside this read. For example, bytes 2a 00 00 00 after the
    // NUL give id 42.
    if (nul && nul + 5 <= p + n)
      link.connection_id = nul[1] | nul[2] << 8 | nul[3] << 16 | static_cast<unsigned long>(nul[4]) << 24;
  }
  bool sent = send_all(link.client, buf, static_cast<size_t>(n));
  if (!sent || link.after_answer == Link::After::kCut) {
    cut(link);
    return false;
  }
  return true;
}

void DbProxy::serve() {
  while (!stop_) {
    // The poll set is rebuilt on each pass because links come and go. Slots 0 and 1 are the wake
    // pipe and the listener, and owners maps each later slot to its link.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::vector<Link *> owners{nullptr, nullptr};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Link *link : links_) {
        fds.push_back({link->client, POLLIN, 0});
        fds.push_back({link->database, POLLIN, 0});
        owners.push_back(link);
        owners.push_back(link);
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    // The lock is held while handling but not during poll, so the test thread can change rules or
    // set the database down while serve waits.
    std::lock_guard<std::mutex> lock(mutex_);
    if (fds[0].revents) {
      char drain[64];
      if (read(wake_[0], drain, sizeof drain) < 0) continue;
    }
    if (fds[1].revents) accept_one();
    for (size_t i = 2; i < fds.size(); ++i) {
      Link &link = *owners[i];
      if (!fds[i].revents || link.dead) continue;
      if (fds[i].fd == link.client)
        from_client(link);
      else
        from_database(link);
    }
    // Dead links are closed and freed only here, once nothing in this pass still refers to them.
    for (auto it = links_.begin(); it != links_.end();) {
      Link *link = *it;
      if (!link->dead) {
        ++it;
        continue;
      }
      close(link->client);
      close(link->database);
      delete link;
      it = links_.erase(it);
    }
  }
}

}  // namespace kvt::test
