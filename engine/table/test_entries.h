// Test helper: a table entry matched by its whole name.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/table/table.h"

namespace zaptor::test_support {

// `format` null: the entry deletes its calls; `order` the first iOrder slots.
inline _apitype entry(const char* name, const char* format, const std::vector<std::int32_t>& order) {
  _apitype e;
  e.pchName = name;
  e.cb = static_cast<std::int32_t>(e.pchName->size());
  if (format != nullptr) e.pchformat = format;
  for (std::size_t k = 0; k < order.size() && k < e.iOrder.size(); ++k) e.iOrder[k] = order[k];
  return e;
}

}  // namespace zaptor::test_support
