#pragma once

#include <string>

#include "core/Missing.h"
