#pragma once

// The one way the driver includes the platform's headers.
#include "host/win32/WinApi.h"
#include <winsock2.h>

#include <mmsystem.h>

#include <mmddk.h>
