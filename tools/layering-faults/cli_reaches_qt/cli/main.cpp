// varnel-cli reaching for Qt.
#include <QString>
#include <string>
