#pragma once

//! Which host a feed view serves: the popup under the tray icon or the floating panel.
enum class Mode { menu, overlay };
