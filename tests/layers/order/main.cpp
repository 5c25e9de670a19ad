// main exits 1 when lowWindow() returns zero, otherwise 0.
int lowWindow();

int main()
{
    return lowWindow() == 0 ? 1 : 0;
}
