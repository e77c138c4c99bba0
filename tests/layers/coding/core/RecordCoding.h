#pragma once

#include "core/Record.h"
#include "core/foundation/Coding.h"
