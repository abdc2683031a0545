// Linked with the whole of one layer's library and the layers below it: a
// layer that calls into a layer above it leaves that symbol undefined here.
int main() {
    return 0;
}
