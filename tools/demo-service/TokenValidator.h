#pragma once

#include "DemoAccount.h"

#include <QString>

#include <functional>
#include <optional>

//! Decides whether the service accepts a bearer token and for which account; nullopt rejects.
using TokenValidator = std::function<std::optional<DemoAccount>(const QString &token)>;
