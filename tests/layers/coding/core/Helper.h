#pragma once

#include "core/foundation/Coding.h"
