// The whole network layer.
#pragma once

#include "platform/net/net_antifreeze.h"
#include "platform/net/net_exceptions.h"
#include "platform/net/net_intercept.h"
#include "platform/net/net_tcp.h"
