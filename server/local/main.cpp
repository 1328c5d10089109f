#include <QCoreApplication>
#include <QTextStream>

namespace novaro::local {
const char* backendVersion();
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream(stdout) << "novaro-local-backend " << novaro::local::backendVersion() << Qt::endl;
  return 0;
}
