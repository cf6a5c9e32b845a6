// An invoice as the page reads it: amounts in euros as JSON numbers, dates as yyyy-mm-dd.
#pragma once

#include "db/facturas_store.hpp"
#include "http/reply.hpp"

namespace tavelo {

double euros(int64_t cents);
json factura_json(const Factura& f);

}  // namespace tavelo
