// Outgoing e-mail is not sent: each message is written as one JSON file into
// <data>/outbox/ (folder 0700, files 0600), where tests and developers read it.
#pragma once

#include <string>

namespace tavelo {

struct OutboxMessage {
  std::string para;     // recipient address
  std::string asunto;   // subject
  std::string cuerpo;   // plain-text body
  std::string enlace;   // the link the body carries, if any
};

// Writes the message; returns the file's path.
std::string write_outbox(const std::string& data_dir, const OutboxMessage& msg);

}  // namespace tavelo
