#include "mgr/device_icon_mgr.h"

QCoro::Task<bool> DeviceIconMgr::loadAllDeviceTypes()
{
    co_return false;
}
