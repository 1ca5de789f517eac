// The Windows-1251 helper lives with the texts it converts (protocol/).
#pragma once

#include "protocol/cp1251.h"
