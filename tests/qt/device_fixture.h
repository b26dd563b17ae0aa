// Devices for the window's Devices dialog to show and learn, without any real one: a microphone
// that no profile describes yet (its vendor interface readable, its keyboard interface not), and
// a pedal that has its profile.
#pragma once

#include <QString>

#include "fake_learn_source.h"
#include "platform/linux/device_tools.h"

platform::DeviceSurvey SurveyFixture();
// The window's device tools on the fixture: learning the microphone reads a FakeLearnSource (put
// in `*source`, `*released` set when it is let go), and profiles go to `folder`.
platform::DeviceTools FixtureTools(const QString& folder, FakeLearnSource** source, bool* released);
