#include "app/main.h"

void TForm1::Button1Click(QObject*) {}
