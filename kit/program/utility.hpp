// The text-mode kit: everything a program of the suite uses.
#pragma once

#include "console.hpp"
#include "convert.hpp"
#include "linefile.hpp"
#include "program.hpp"
#include "screen.hpp"
#include "stop.hpp"
#include "text.hpp"
