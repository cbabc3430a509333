// The widget kit: everything the menus build their screens from.
#pragma once

#include "ui/widgets/action_button.hpp"
#include "ui/widgets/button.hpp"
#include "ui/widgets/checkbox.hpp"
#include "ui/widgets/dropdown.hpp"
#include "ui/widgets/interfaces.hpp"
#include "ui/widgets/slider.hpp"
#include "ui/widgets/status_message.hpp"
#include "ui/widgets/text.hpp"
#include "ui/widgets/text_field.hpp"
#include "ui/widgets/theme.hpp"
