#pragma once

#include "Helper.h"
