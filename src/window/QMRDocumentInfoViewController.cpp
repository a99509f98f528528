#include "window/QMRDocumentInfoViewController.h"

QMRDocumentInfoViewController::QMRDocumentInfoViewController(QWidget *parent)
    : QWidget(parent)
{
}

void QMRDocumentInfoViewController::updateViewWidth(double width)
{
    m_viewWidth = width;
}
