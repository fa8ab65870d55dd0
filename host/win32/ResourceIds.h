#pragma once

// Plain macros: the resource compiler reads this file as well.
#define QVZ_IDD_INSTALLER 102
#define QVZ_IDI_APP 128

#define QVZ_IDC_ALL_BAR 1004
#define QVZ_IDC_DATA_BAR 1005
#define QVZ_IDC_STATUS 1007
