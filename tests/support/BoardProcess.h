#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace numora::test {

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();

// The environment in which the tests, the benchmark and the demo run the real
// program: this process's environment (with the database account that the
// server fixture put there), the Qt platform when one is named, and an update
// server that refuses at once, so that start-up never waits for one.
QProcessEnvironment BoardEnvironment(const QString& platform = {});

} // namespace numora::test
