// varnel-cli reaching for Qt.
#include <string>
#include <QString>
