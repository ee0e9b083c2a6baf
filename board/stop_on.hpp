// The stop for a failed operation on a named import target, with errno's reason.
#pragma once

#include <cerrno>
#include <string_view>

#include "stop.hpp"

namespace board {

[[noreturn]] inline void stop_on(kit::FileOp op, std::string_view name, kit::Where w) {
  int err = errno;
  kit::FILE_ERROR(err == ENOENT ? kit::kCodePathNotFound : kit::map_errno(err, op), op, err, name,
                  w);
}

}  // namespace board
