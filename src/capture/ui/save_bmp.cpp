#include "app/main.h"

void TForm1::SaveBMP1Click(QObject*) {}
