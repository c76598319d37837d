#pragma once
#include <functiondiscoverykeys.h>
