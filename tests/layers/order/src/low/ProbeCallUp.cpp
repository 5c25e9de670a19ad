// Declared by hand, as the header cannot be included from here.
int top();

int probe()
{
    return top();
}
