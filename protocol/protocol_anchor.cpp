// Placeholder unit so the library target exists before its first real unit lands; delete when one does.
namespace tarvo { void protocolAnchor() {} }
